// Which media of a print queue a sheet of W x H millimetres prints on, and
// how it lies there. A queue names its media in PWG self-describing form
// ("iso_a4_210x297mm", "oe_2x1-label_2x1in", "custom_min_0.75x0.25in" and
// "custom_max_4x39.6in" for the range of custom sizes, "roll_min_..." and
// "roll_max_..." likewise); a size's first dimension is the width across
// the feed, the second the length along it.
//
// The choice, first match wins (within 1 mm on both sides counts as equal):
//  1. a named media of the sheet's extent, as the sheet lies;
//  2. a named media of the sheet's extent turned a quarter (A4 paper for a
//     297 x 210 mm sheet): the document is built on the media as it feeds
//     and the design turned onto it;
//  3. a custom size of exactly the sheet, as it lies, within the queue's range;
//  4. the same turned, when only that fits the range (a 100 x 50 mm label on
//     a 2-inch printer);
//  5. otherwise the smallest media (or custom size) at least as large as
//     the sheet in either way, else the largest the queue has: the design
//     is never scaled, and the choice says it does not fit.
// A queue that names no media at all gets a custom size of exactly the sheet.
//
// Thread contract: stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qb {

// A media size read from a PWG self-describing name, in millimetres.
struct PwgMediaSize {
  std::string name;
  double width = 0;   // across the feed
  double length = 0;  // along the feed
};

// The size a PWG self-describing media name carries ("na_index-4x6_4x6in":
// 101.6 x 152.4 mm); nullopt when the name carries none.
std::optional<PwgMediaSize> ParsePwgMedia(const std::string& name);

struct MediaChoice {
  std::string media;   // the value of the job's "media" option
  double width = 0;    // the media as it feeds, millimetres
  double length = 0;
  bool turned = false;  // the design lies turned a quarter on the media
  bool fits = true;     // false: no media of the sheet's extent (step 5)
  bool custom = false;  // a custom size rather than a named one
};

// The media of `supported` (a queue's media-supported values) that a sheet of
// `width` x `height` millimetres prints on.
MediaChoice ChooseMedia(double width, double height, const std::vector<std::string>& supported);

// The name of a custom media of `width` x `length` millimetres, as CUPS takes
// it in a job's "media" option ("custom_100x50mm_100x50mm").
std::string CustomMediaName(double width, double length);

// When the queue says which media is loaded (`ready`, its media-ready values)
// and none of them is the chosen media as it feeds (within 1 mm): the
// loaded sizes in words ("101.6 x 152.4 mm"), joined by " or "; otherwise
// nullopt (it matches, or nothing is known).
std::optional<std::string> LoadedMediaMismatch(const MediaChoice& choice,
                                               const std::vector<std::string>& ready);

// A length in millimetres in words: at most one decimal, no trailing zero
// ("101.6", "50").
std::string MillimetreText(double value);

}  // namespace qb
