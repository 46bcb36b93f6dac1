/*
 * Turns GTK's font setting into a style sheet with one custom property. Pango separates the
 * families from style and size; each family is then trimmed, quoted and joined.
 */
#include "shell/system_font.h"

#include <pango/pango.h>

#include <cstdio>

namespace shell {

namespace {

std::string css_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      // A newline becomes "\a "; the closing space keeps a following hex digit from being read as
      // part of the escape.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%x ", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string system_font_style_sheet(std::string_view gtk_font_name) {
  std::string name(gtk_font_name);
  PangoFontDescription* description = pango_font_description_from_string(name.c_str());
  const char* family = description ? pango_font_description_get_family(description) : nullptr;
  // Copied because the family text belongs to the description freed next.
  std::string families = family ? family : "";
  if (description) pango_font_description_free(description);

  std::string list;
  std::string_view rest = families;
  // "Noto Sans,Cantarell" yields two quoted names; empty entries are skipped, and without a comma
  // the whole rest is taken.
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view one = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (one.empty()) continue;
    if (!list.empty()) list += ", ";
    list += css_string(one);
  }
  if (list.empty()) return {};
  return ":root { --system-font: " + list + "; }";
}

}  // namespace shell
