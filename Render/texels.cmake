# Texel computations of the generated textures (normalisation cube map, du/dv
# maps, combined normal maps): pure functions over images, no device needed.
add_library(kavel_render_texels STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GeneratedTexels.cpp)
target_link_libraries(kavel_render_texels PUBLIC kavel_platform_d3dx)
kavel_register_library(kavel_render_texels)
