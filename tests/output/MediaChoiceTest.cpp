#include "output/MediaChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb {
namespace {

// What a driverless queue in front of a 4-inch ZPL label printer lists.
const std::vector<std::string> kFourInchLabels = {
    "custom_1.25x2.25in_1.25x2.25in", "custom_2.25x1.25in_2.25x1.25in",
    "custom_2x1in_2x1in",             "custom_2x4in_2x4in",
    "custom_4x2in_4x2in",             "na_index-4x6_4x6in",
    "custom_min_0.75x0.25in",         "custom_max_101.6x1005.84mm"};
// A 2-inch label printer: nothing wider than 2 inches across the head.
const std::vector<std::string> kTwoInchLabels = {"oe_2x1-label_2x1in", "oe_2x3-label_2x3in",
                                                 "roll_min_0.75x0.25in", "roll_max_2x39.6in"};
// A sheet printer (the PDF queue): standard papers and a custom range.
const std::vector<std::string> kSheets = {"na_letter_8.5x11in", "iso_a4_210x297mm",
                                          "iso_a5_148x210mm", "jpn_hagaki_100x148mm",
                                          "custom_min_1x1in", "custom_max_1000x1000in"};
// Only named sizes, no custom range.
const std::vector<std::string> kNamedOnly = {"iso_a4_210x297mm", "iso_a5_148x210mm"};

struct Case {
  const char* what;
  double width, height;
  const std::vector<std::string>* supported;
  const char* media;
  bool turned;
  bool fits;
};

TEST(MediaChoice, ChoosesTheMediaOfTheSheetsExtentAsItLies) {
  const std::vector<std::string> none;
  const Case cases[] = {
      {"label wider than tall: a custom size as it lies", 100, 50, &kFourInchLabels,
       "custom_100x50mm_100x50mm", false, true},
      {"a stock size within 1 mm", 57, 32, &kFourInchLabels, "custom_2.25x1.25in_2.25x1.25in",
       false, true},
      {"tall label", 50, 100, &kFourInchLabels, "custom_50x100mm_50x100mm", false, true},
      {"4 x 6 in in millimetres", 101.6, 152.4, &kFourInchLabels, "na_index-4x6_4x6in", false,
       true},
      {"wider than the head: turned onto the feed", 100, 50, &kTwoInchLabels,
       "custom_50x100mm_50x100mm", true, true},
      {"a named stock turned", 25.4, 50.8, &kTwoInchLabels, "oe_2x1-label_2x1in", true, true},
      {"A4 portrait", 210, 297, &kSheets, "iso_a4_210x297mm", false, true},
      {"A4 landscape goes on A4, turned", 297, 210, &kSheets, "iso_a4_210x297mm", true, true},
      {"postcard landscape", 148, 100, &kSheets, "jpn_hagaki_100x148mm", true, true},
      {"odd size: custom, fractions kept", 101.6, 60.3, &kSheets, "custom_101.6x60.3mm_101.6x60.3mm",
       false, true},
      {"no custom range: the nearest larger, unscaled", 100, 50, &kNamedOnly, "iso_a5_148x210mm",
       false, false},
      {"nothing holds it: the largest there is", 400, 400, &kNamedOnly, "iso_a4_210x297mm", false,
       false},
      {"beyond the custom range both ways", 150, 1200, &kFourInchLabels,
       "custom_101.6x1005.8mm_101.6x1005.8mm", false, false},
      {"a queue that names no media", 100, 50, &none, "custom_100x50mm_100x50mm", false, true},
  };
  for (const Case& c : cases) {
    const MediaChoice choice = ChooseMedia(c.width, c.height, *c.supported);
    EXPECT_EQ(choice.media, c.media) << c.what;
    EXPECT_EQ(choice.turned, c.turned) << c.what;
    EXPECT_EQ(choice.fits, c.fits) << c.what;
    // The media as it feeds holds the sheet as the design lies on it.
    if (c.fits) {
      const double across = c.turned ? c.height : c.width;
      const double along = c.turned ? c.width : c.height;
      EXPECT_NEAR(choice.width, across, 1.0) << c.what;
      EXPECT_NEAR(choice.length, along, 1.0) << c.what;
    }
  }
}

TEST(MediaChoice, ReadsPwgNames) {
  EXPECT_FALSE(ParsePwgMedia("Custom.100x50mm"));
  EXPECT_FALSE(ParsePwgMedia("na_letter"));
  EXPECT_FALSE(ParsePwgMedia("oe_x_1.2.3x4in"));
  const auto index = ParsePwgMedia("na_index-4x6_4x6in");
  ASSERT_TRUE(index);
  EXPECT_DOUBLE_EQ(index->width, 101.6);
  EXPECT_DOUBLE_EQ(index->length, 152.4);
  const auto custom = ParsePwgMedia("custom_57.15x79.37mm_57.15x79.37mm");
  ASSERT_TRUE(custom);
  EXPECT_DOUBLE_EQ(custom->width, 57.15);
  EXPECT_EQ(CustomMediaName(101.64, 152.4), "custom_101.6x152.4mm_101.6x152.4mm");
}

TEST(MediaChoice, TellsWhenTheLoadedMediaIsAnotherSize) {
  const MediaChoice label = ChooseMedia(100, 50, kFourInchLabels);
  EXPECT_EQ(LoadedMediaMismatch(label, {"na_index-4x6_4x6in"}), "101.6 x 152.4 mm");
  EXPECT_EQ(LoadedMediaMismatch(label, {"custom_100x50mm_100x50mm"}), std::nullopt);
  // A roll of 4 x 2 in labels is within 1 mm lengthwise but 1.6 mm wider.
  EXPECT_EQ(LoadedMediaMismatch(label, {"oe_4x2-label_4x2in"}), "101.6 x 50.8 mm");
  // The same labels turned are other labels.
  EXPECT_EQ(LoadedMediaMismatch(label, {"custom_50x100mm_50x100mm"}), "50 x 100 mm");
  // Nothing known, nothing said.
  EXPECT_EQ(LoadedMediaMismatch(label, {}), std::nullopt);
  EXPECT_EQ(LoadedMediaMismatch(label, {"auto"}), std::nullopt);
}

}  // namespace
}  // namespace qb
