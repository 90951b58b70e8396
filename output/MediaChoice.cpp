#include "output/MediaChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qb {
namespace {

// Sides within this many millimetres of each other are the same size: a
// label stock named in inches against a design in whole millimetres.
constexpr double kSameSize = 1.0;
// Room for the rounding of inch values in a range's ends.
constexpr double kRangeSlack = 0.05;

bool Near(double a, double b) { return std::fabs(a - b) <= kSameSize; }

// "4x6in" -> (101.6, 152.4); nullopt for anything else.
std::optional<std::pair<double, double>> ParseDimensions(const std::string& text) {
  double scale = 0;
  std::string numbers;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "mm") == 0) {
    scale = 1.0;
  } else if (text.size() > 2 && text.compare(text.size() - 2, 2, "in") == 0) {
    scale = 25.4;
  } else {
    return std::nullopt;
  }
  numbers = text.substr(0, text.size() - 2);
  const size_t x = numbers.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= numbers.size()) {
    return std::nullopt;
  }
  const auto number = [](const std::string& part) -> std::optional<double> {
    if (part.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(part.begin(), part.end(), '.') > 1 || part == ".") {
      return std::nullopt;
    }
    return std::strtod(part.c_str(), nullptr);
  };
  const std::optional<double> width = number(numbers.substr(0, x));
  const std::optional<double> length = number(numbers.substr(x + 1));
  if (!width || !length || *width <= 0 || *length <= 0) {
    return std::nullopt;
  }
  return std::make_pair(*width * scale, *length * scale);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

struct Range {
  bool known = false;
  double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;

  bool Holds(double width, double length) const {
    return known && width >= minWidth - kRangeSlack && width <= maxWidth + kRangeSlack &&
           length >= minLength - kRangeSlack && length <= maxLength + kRangeSlack;
  }
};

struct QueueMedia {
  std::vector<PwgMediaSize> named;
  Range custom;
};

QueueMedia ReadQueueMedia(const std::vector<std::string>& supported) {
  QueueMedia media;
  bool haveMin = false;
  bool haveMax = false;
  for (const std::string& name : supported) {
    const std::optional<PwgMediaSize> size = ParsePwgMedia(name);
    if (!size) {
      continue;
    }
    const bool isMin = StartsWith(name, "custom_min_") || StartsWith(name, "roll_min_");
    const bool isMax = StartsWith(name, "custom_max_") || StartsWith(name, "roll_max_");
    if (isMin) {
      // Several ranges (custom sheets, rolls): the widest one counts.
      if (!haveMin || size->width < media.custom.minWidth) {
        media.custom.minWidth = size->width;
        media.custom.minLength = size->length;
      }
      haveMin = true;
    } else if (isMax) {
      if (!haveMax || size->width > media.custom.maxWidth) {
        media.custom.maxWidth = size->width;
        media.custom.maxLength = size->length;
      }
      haveMax = true;
    } else {
      media.named.push_back(*size);
    }
  }
  media.custom.known = haveMin && haveMax;
  return media;
}

MediaChoice Named(const PwgMediaSize& size, bool turned, bool fits) {
  MediaChoice choice;
  choice.media = size.name;
  choice.width = size.width;
  choice.length = size.length;
  choice.turned = turned;
  choice.fits = fits;
  return choice;
}

MediaChoice Custom(double width, double length, bool turned, bool fits) {
  MediaChoice choice;
  choice.media = CustomMediaName(width, length);
  choice.width = width;
  choice.length = length;
  choice.turned = turned;
  choice.fits = fits;
  choice.custom = true;
  return choice;
}

}  // namespace

std::optional<PwgMediaSize> ParsePwgMedia(const std::string& name) {
  const size_t last = name.rfind('_');
  if (last == std::string::npos) {
    return std::nullopt;
  }
  const auto dimensions = ParseDimensions(name.substr(last + 1));
  if (!dimensions) {
    return std::nullopt;
  }
  return PwgMediaSize{name, dimensions->first, dimensions->second};
}

std::string MillimetreText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::round(value * 10) / 10);
  std::string result(text);
  if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0) {
    result.resize(result.size() - 2);
  }
  return result;
}

std::string CustomMediaName(double width, double length) {
  const std::string size = MillimetreText(width) + "x" + MillimetreText(length) + "mm";
  return "custom_" + size + "_" + size;
}

MediaChoice ChooseMedia(double width, double height, const std::vector<std::string>& supported) {
  const QueueMedia media = ReadQueueMedia(supported);
  if (media.named.empty() && !media.custom.known) {
    return Custom(width, height, false, true);
  }
  for (const PwgMediaSize& size : media.named) {
    if (Near(size.width, width) && Near(size.length, height)) {
      return Named(size, false, true);
    }
  }
  for (const PwgMediaSize& size : media.named) {
    if (Near(size.width, height) && Near(size.length, width)) {
      return Named(size, true, true);
    }
  }
  if (media.custom.Holds(width, height)) {
    return Custom(width, height, false, true);
  }
  if (media.custom.Holds(height, width)) {
    return Custom(height, width, true, true);
  }
  // Nothing of the sheet's extent: the smallest that holds it, never scaled.
  std::optional<MediaChoice> best;
  double bestArea = 0;
  const auto consider = [&](const MediaChoice& candidate) {
    const double area = candidate.width * candidate.length;
    if (!best || area < bestArea) {
      best = candidate;
      bestArea = area;
    }
  };
  for (const PwgMediaSize& size : media.named) {
    if (size.width >= width && size.length >= height) {
      consider(Named(size, false, false));
    } else if (size.width >= height && size.length >= width) {
      consider(Named(size, true, false));
    }
  }
  if (best) {
    return *best;
  }
  // Nothing holds it: the largest media there is, upright.
  for (const PwgMediaSize& size : media.named) {
    const double area = size.width * size.length;
    if (!best || area > bestArea) {
      best = Named(size, false, false);
      bestArea = area;
    }
  }
  if (media.custom.known) {
    const double customWidth = std::clamp(width, media.custom.minWidth, media.custom.maxWidth);
    const double customLength =
        std::clamp(height, media.custom.minLength, media.custom.maxLength);
    if (!best || customWidth * customLength > bestArea) {
      best = Custom(customWidth, customLength, false, false);
    }
  }
  return *best;
}

std::optional<std::string> LoadedMediaMismatch(const MediaChoice& choice,
                                               const std::vector<std::string>& ready) {
  std::vector<PwgMediaSize> loaded;
  for (const std::string& name : ready) {
    if (std::optional<PwgMediaSize> size = ParsePwgMedia(name)) {
      loaded.push_back(*size);
    }
  }
  if (loaded.empty()) {
    return std::nullopt;
  }
  std::string words;
  for (const PwgMediaSize& size : loaded) {
    // Loaded media lie one way: a roll 50 mm across holds no 100 mm wide label.
    if (Near(size.width, choice.width) && Near(size.length, choice.length)) {
      return std::nullopt;
    }
    words += (words.empty() ? "" : " or ") + MillimetreText(size.width) + " x " +
             MillimetreText(size.length) + " mm";
  }
  return words;
}

}  // namespace qb
