# Every folder below the current one that has a CMakeLists.txt registers its own test binaries;
# those CMakeLists never add_subdirectory() themselves.
file(GLOB_RECURSE _child_lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
foreach(_list IN LISTS _child_lists)
  get_filename_component(_dir ${_list} DIRECTORY)
  add_subdirectory(${_dir})
endforeach()
