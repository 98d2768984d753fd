# Vector and matrix helpers of the utility layer.
target_sources(kavel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MathUtils.cpp)
