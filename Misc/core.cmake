# Configuration tree, CVar, conversions and text helpers of the utility layer.
find_package(Boost 1.74 REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
target_sources(kavel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConfigNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Conversions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtils.cpp)
target_include_directories(kavel_core PRIVATE ${TINYXML_INCLUDE_DIR})
target_link_libraries(kavel_core PRIVATE Boost::headers ${TINYXML_LIBRARY})
