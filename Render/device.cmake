# The renderer's device layer: display set-up, device objects and render
# targets, shader tables and pass set-up, generated textures, screenshots and
# the resource layer's texture, effect and shader loaders.
add_library(kavel_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RenderDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShaderTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneratedTextures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Screenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResLoaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderWiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolDevice.cpp)
# The configuration (GameConfig) belongs to the application core.
target_link_libraries(kavel_render PUBLIC kavel_core kavel_platform_d3d kavel_render_texels kavel_app)
kavel_register_library(kavel_render)
