# The libraries of the Windows build, under the same target names as on Linux, from the static
# libraries that scripts/build-windows.sh cross-builds into QUORVEX_WINDOWS_PREFIX. Where Windows has a
# facility of its own it stands in: Schannel for curl's TLS, DPAPI for the secrets, stb for libvips
# (header-only), std::filesystem for Boost.Filesystem. The cryptography is OpenSSL's on both systems.
if(NOT QUORVEX_WINDOWS_PREFIX)
  message(FATAL_ERROR "QUORVEX_WINDOWS_PREFIX is not set: build with scripts/build-windows.sh")
endif()
set(_prefix "${QUORVEX_WINDOWS_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${_prefix}")

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED CONFIG)
find_package(spdlog REQUIRED CONFIG)
find_package(yaml-cpp REQUIRED CONFIG)
find_package(pugixml REQUIRED CONFIG)
find_package(SQLiteCpp REQUIRED CONFIG)

# An imported static library with its include folder, definitions and what it links.
function(quorvex_windows_library target)
  cmake_parse_arguments(L "" "" "FILES;DEFINES;LINKS;INCLUDES" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(files "")
  foreach(name IN LISTS L_FILES)
    set(file "${_prefix}/lib/lib${name}.a")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing: run scripts/build-windows.sh")
    endif()
    list(APPEND files "${file}")
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE "${_prefix}/include" ${L_INCLUDES})
  target_link_libraries(${target} INTERFACE ${files} ${L_LINKS})
  if(L_DEFINES)
    target_compile_definitions(${target} INTERFACE ${L_DEFINES})
  endif()
endfunction()

# Header-only libraries of the build machine, each in a folder of its own (never all of /usr/include).
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers SYSTEM INTERFACE "${_prefix}/host-include")
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
add_library(Boost::filesystem INTERFACE IMPORTED GLOBAL)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_prefix}/host-include")
add_library(Stb::image INTERFACE IMPORTED GLOBAL)
target_include_directories(Stb::image SYSTEM INTERFACE "${_prefix}/host-include")

quorvex_windows_library(ZLIB::ZLIB LINKS "/usr/x86_64-w64-mingw32/lib/libz.a")
quorvex_windows_library(SQLite::SQLite3 FILES sqlite3)
quorvex_windows_library(LibXml2::LibXml2 FILES xml2 INCLUDES "${_prefix}/include/libxml2"
  DEFINES LIBXML_STATIC LINKS ZLIB::ZLIB ws2_32)
quorvex_windows_library(CURL::libcurl FILES curl DEFINES CURL_STATICLIB
  LINKS ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 normaliz iphlpapi)
quorvex_windows_library(PkgConfig::BROTLI FILES brotlienc brotlidec brotlicommon)
quorvex_windows_library(PkgConfig::MD4C FILES md4c-html md4c)
quorvex_windows_library(PkgConfig::QPDF FILES qpdf jpeg LINKS ZLIB::ZLIB advapi32)
quorvex_windows_library(PkgConfig::QRENCODE FILES qrencode)
quorvex_windows_library(PkgConfig::LIBZIP FILES zip DEFINES ZIP_STATIC LINKS ZLIB::ZLIB advapi32)
# The cryptography: OpenSSL's libcrypto and xmlsec1 over it, cross-built from Debian's sources, so that
# certificates, XAdES signatures and the QR code's signatures run the same code as on Linux. xmlsec1's
# headers must see the definitions it was built with (its type sizes and what it left out): they are
# read from its pkg-config file.
quorvex_windows_library(OpenSSL::Crypto FILES crypto LINKS ws2_32 gdi32 crypt32 advapi32 user32)
if(NOT EXISTS "${_prefix}/lib/pkgconfig/xmlsec1-openssl.pc")
  message(FATAL_ERROR "${_prefix}/lib/pkgconfig/xmlsec1-openssl.pc is missing: run scripts/build-windows.sh")
endif()
file(STRINGS "${_prefix}/lib/pkgconfig/xmlsec1-openssl.pc" _xmlsec_cflags REGEX "^Cflags:")
string(REGEX MATCHALL "-D[^ ]+" _xmlsec_defines "${_xmlsec_cflags}")
list(TRANSFORM _xmlsec_defines REPLACE "^-D" "")
quorvex_windows_library(PkgConfig::XMLSEC FILES xmlsec1-openssl xmlsec1 INCLUDES "${_prefix}/include/xmlsec1"
  DEFINES XMLSEC_STATIC ${_xmlsec_defines} LINKS LibXml2::LibXml2 OpenSSL::Crypto)
# crypt32 also seals the secret files for the user (DPAPI). Static libraries link in order, each before
# what it uses: xmlsec1 first, so that libxml2 and libcrypto come after it (src/CMakeLists.txt names
# these before libxml2).
set(QUORVEX_CRYPTO_LIBRARIES PkgConfig::XMLSEC OpenSSL::Crypto crypt32)
# The pictures (stb) and the window's messages need only Windows' own libraries.
set(QUORVEX_IMAGE_LIBRARIES Stb::image)
set(QUORVEX_SYSTEM_LIBRARIES user32 shell32 ole32 advapi32)

# Everything linked statically: the program needs only Windows' own libraries.
add_link_options(-static -static-libgcc -static-libstdc++)
