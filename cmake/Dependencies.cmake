find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_path(PUGIXML_INCLUDE_DIR pugixml.hpp REQUIRED)
find_library(PUGIXML_LIBRARY pugixml REQUIRED)
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FBCLIENT_LIBRARY fbclient REQUIRED)

add_library(vivi_deps INTERFACE)
target_include_directories(vivi_deps SYSTEM INTERFACE ${FIREBIRD_INCLUDE_DIR} ${PUGIXML_INCLUDE_DIR} ${Boost_INCLUDE_DIRS})
target_link_libraries(vivi_deps INTERFACE
  ${FBCLIENT_LIBRARY} OpenSSL::SSL OpenSSL::Crypto CURL::libcurl ${PUGIXML_LIBRARY}
  nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(vivi_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
