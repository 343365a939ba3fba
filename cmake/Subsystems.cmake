# A subsystem folder becomes the static library vivi_<name> as soon as it holds code.
set(VIVI_SUBSYSTEM_LIBS "")
function(vivi_add_subsystem name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  # The updater's windows need Qt: a library of their own (src/updater/forms/CMakeLists.txt).
  list(FILTER _srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/updater/forms/")
  if(NOT _srcs)
    return()
  endif()
  add_library(vivi_${name} STATIC ${_srcs})
  target_include_directories(vivi_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(vivi_${name} PUBLIC vivi_deps)
  # A subsystem builds on the ones before it in the order of the root CMakeLists.txt.
  if(VIVI_SUBSYSTEM_LIBS)
    target_link_libraries(vivi_${name} PUBLIC ${VIVI_SUBSYSTEM_LIBS})
  endif()
  set(VIVI_SUBSYSTEM_LIBS ${VIVI_SUBSYSTEM_LIBS} vivi_${name} PARENT_SCOPE)
endfunction()
