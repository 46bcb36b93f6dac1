# Compiles the built user interface into the executable as a compressed
# GResource. The file list is taken anew at every build, so a rebuilt UI with
# new hashed file names is picked up without reconfiguring by hand.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(songloft_embed_ui dist out_c)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${dist} ${dist}/*)
  list(SORT files)
  set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/songloft/ui\">\n")
  set(deps "")
  foreach(f IN LISTS files)
    set(escaped "${f}")
    string(REPLACE "&" "&amp;" escaped "${escaped}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(REPLACE ">" "&gt;" escaped "${escaped}")
    string(APPEND xml "    <file compressed=\"true\">${escaped}</file>\n")
    list(APPEND deps "${dist}/${f}")
  endforeach()
  string(APPEND xml "  </gresource>\n</gresources>\n")
  set(xml_path ${CMAKE_CURRENT_BINARY_DIR}/ui_assets.gresource.xml)
  file(CONFIGURE OUTPUT ${xml_path} CONTENT "${xml}")
  add_custom_command(
    OUTPUT ${out_c}
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${dist} --target=${out_c} --generate-source --c-name=songloft_ui
            ${xml_path}
    DEPENDS ${xml_path} ${deps}
    COMMENT "Embedding the user interface"
    VERBATIM)
endfunction()
