/*
 * Checks that a GTK font name becomes a style sheet naming only the quoted families, without style
 * words or size.
 */
#include "shell/system_font.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemFont, TheFamiliesOfGtksFontNameBecomeTheRootsSystemFont) {
  struct Case {
    const char* gtk_font_name;
    const char* style_sheet;
  };
  // A lone number is read as a size, so "12" has no family and gives an empty sheet, as an empty
  // name does.
  const Case cases[] = {
      {"Cantarell 11", R"(:root { --system-font: "Cantarell"; })"},
      {"Noto Sans Bold Italic 10", R"(:root { --system-font: "Noto Sans"; })"},
      {"Sans", R"(:root { --system-font: "Sans"; })"},
      {"Noto Sans, Cantarell 10", R"(:root { --system-font: "Noto Sans", "Cantarell"; })"},
      // A name cannot end the string or the rule early.
      {R"(Odd"Name\ 9)", R"(:root { --system-font: "Odd\"Name\\"; })"},
      {"", ""},
      {"12", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::system_font_style_sheet(c.gtk_font_name), c.style_sheet) << c.gtk_font_name;
}

}  // namespace
