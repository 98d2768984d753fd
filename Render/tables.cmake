# Texture and material tables, UTF-16 text tables, sprites, font textures and
# text drawing, debug drawing and the console's drawing.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

target_sources(kavel_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextureTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sprites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebugDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TablesWiring.cpp)
target_link_libraries(kavel_render PUBLIC kavel_app kavel_render_texels PRIVATE PkgConfig::FREETYPE)

# The game's text font: a free TrueType font copied into the game folder as
# "font.ttf" (Debian's fonts-dejavu-core).
set(KAVEL_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH
  "TrueType font copied into the game folder as font.ttf")
if(EXISTS ${KAVEL_FONT_SOURCE})
  add_custom_command(OUTPUT ${KAVEL_GAME_DIR}/font.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVEL_GAME_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${KAVEL_FONT_SOURCE} ${KAVEL_GAME_DIR}/font.ttf
    DEPENDS ${KAVEL_FONT_SOURCE}
    COMMENT "Copying the game font into the game folder")
  add_custom_target(kavel_font ALL DEPENDS ${KAVEL_GAME_DIR}/font.ttf)
  # Whatever links the renderer (the game, its tests) finds the font in place.
  add_dependencies(kavel_render kavel_font)
else()
  message(WARNING "No font at ${KAVEL_FONT_SOURCE}: the game folder gets no font.ttf")
endif()
