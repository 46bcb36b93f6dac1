#pragma once
// The desktop's interface font, handed to the page. The web view does not
// resolve the CSS family system-ui to it, and every family a page names that
// is not installed costs a font lookup for each size and weight the page draws
// text at: with a stack of names from other platforms in front, the first
// screen spent most of its layout looking for fonts that are not there.
#include <string>
#include <string_view>

namespace shell {

// A user style sheet that sets the custom property --system-font on the root
// element to the families of `gtk_font_name` (GTK's font setting, such as
// "Cantarell 11" or "Noto Sans, Cantarell Bold 10"), each as a CSS string.
// Empty when the name holds no family.
std::string system_font_style_sheet(std::string_view gtk_font_name);

}  // namespace shell
