# The static libraries of the Windows build, cross-compiled from Debian's source packages.
# Sourced by scripts/build-windows.sh, which sets PREFIX (where they are installed), WORK (sources and
# build folders, at fixed paths so that the compiler cache hits on a second run) and JOBS.
# Where Windows has a facility of its own, it replaces a library: Schannel (the Windows certificate
# store) instead of OpenSSL for TLS, stb for pictures instead of libvips. The cryptography is OpenSSL's
# libcrypto on both systems (below).
# This file's text is part of the cache key: changing a recipe rebuilds the set.

# Debian source package of each library, in build order.
QUORVEX_WIN_SOURCES=(sqlite3 libxml2 curl libjpeg-turbo qpdf fmtlib spdlog yaml-cpp pugixml md4c sqlitecpp
  qrencode googletest brotli libzip)

HOST=x86_64-w64-mingw32
CC_WIN="ccache $HOST-gcc-posix"
CXX_WIN="ccache $HOST-g++-posix"

# The unpacked source folder of a Debian source package under $WORK/src (the .orig tarball; Debian's
# patches are applied where its debian tarball came along).
win_source_dir() {
  local name=$1 dir
  dir=$(find "$WORK/src/$name" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$dir" ] || { echo "build-windows: no source of $name" >&2; return 1; }
  echo "$dir"
}

win_cmake() { # <source> <build> args...
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DQUORVEX_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$build.configure.log" 2>&1 ||
    { tail -n 40 "$build.configure.log"; return 1; }
}

win_cmake_install() { # <source> <build> args...
  local src=$1 build=$2
  win_cmake "$@"
  cmake --build "$build" -j"$JOBS" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; return 1; }
  cmake --install "$build" >>"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; return 1; }
}

win_configure() { # <source> <build> args...
  local src=$1 build=$2
  shift 2
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared \
    CC="$CC_WIN" CXX="$CXX_WIN" CFLAGS="-O2" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
    PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:/usr/$HOST/lib/pkgconfig" "$@" >"$build.configure.log" 2>&1) ||
    { tail -n 40 "$build.configure.log"; return 1; }
  make -C "$build" -j"$JOBS" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; return 1; }
  make -C "$build" install >>"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; return 1; }
}

build_sqlite3() {
  local src b
  src=$(win_source_dir sqlite3)
  b=$WORK/build/sqlite3
  mkdir -p "$b"
  # The amalgamation is generated on this machine (it needs tclsh), then compiled for Windows.
  (cd "$b" && "$src/configure" --disable-tcl >"$b.configure.log" 2>&1 && make sqlite3.c >>"$b.configure.log" 2>&1) ||
    { tail -n 40 "$b.configure.log"; return 1; }
  (cd "$b" && $CC_WIN -O2 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_ENABLE_FTS5 -c sqlite3.c -o sqlite3.o && $HOST-ar rcs libsqlite3.a sqlite3.o)
  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$PREFIX/include/"
  cp "$b/libsqlite3.a" "$PREFIX/lib/"
  printf 'prefix=%s\nName: SQLite\nDescription: SQL database engine\nVersion: 3\nLibs: -L${prefix}/lib -lsqlite3\nCflags: -I${prefix}/include\n' \
    "$PREFIX" >"$PREFIX/lib/pkgconfig/sqlite3.pc"
}

build_libxml2() {
  win_configure "$(win_source_dir libxml2)" "$WORK/build/libxml2" --disable-maintainer-mode --without-python \
    --without-lzma --without-icu --without-iconv --with-zlib --without-http --without-ftp --without-legacy \
    --without-modules --with-threads --without-debug --without-catalog
}

build_curl() {
  # Schannel: TLS with the Windows certificate store, so a firm's own root certificates work.
  win_cmake_install "$(win_source_dir curl)" "$WORK/build/curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_FTP=ON \
    -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_GOPHER=ON \
    -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_MQTT=ON \
    -DCURL_DISABLE_FILE=ON -DENABLE_MANUAL=OFF -DCURL_ZLIB=ON
}

build_libjpeg-turbo() {
  win_cmake_install "$(win_source_dir libjpeg-turbo)" "$WORK/build/libjpeg-turbo" -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
}

build_qpdf() {
  local src b
  src=$(win_source_dir qpdf)
  b=$WORK/build/qpdf
  # Its checks (headers, native crypto) name the library "Advapi32"; MinGW's import library is lower case,
  # and a failed check leaves stdint.h "not found".
  sed -i 's/Advapi32/advapi32/g' "$src/CMakeLists.txt" "$src/libqpdf/CMakeLists.txt"
  win_cmake "$src" "$b" -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_STATIC_LIBS=ON \
    -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF -DINSTALL_PKGCONFIG=OFF -DINSTALL_CMAKE_PACKAGE=OFF
  cmake --build "$b" -j"$JOBS" --target libqpdf >"$b.build.log" 2>&1 || { tail -n 40 "$b.build.log"; return 1; }
  mkdir -p "$PREFIX/include/qpdf"
  cp "$src"/include/qpdf/*.h "$src"/include/qpdf/*.hh "$PREFIX/include/qpdf/"
  find "$b" -path '*include/qpdf/*.h' -exec cp {} "$PREFIX/include/qpdf/" \;
  cp "$(find "$b" -name 'libqpdf.a' | head -n 1)" "$PREFIX/lib/libqpdf.a"
}

build_fmtlib() {
  win_cmake_install "$(win_source_dir fmtlib)" "$WORK/build/fmtlib" -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_spdlog() {
  win_cmake_install "$(win_source_dir spdlog)" "$WORK/build/spdlog" -DSPDLOG_FMT_EXTERNAL=ON \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
}

build_yaml-cpp() {
  win_cmake_install "$(win_source_dir yaml-cpp)" "$WORK/build/yaml-cpp" -DYAML_CPP_BUILD_TESTS=OFF \
    -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
}

build_pugixml() {
  win_cmake_install "$(win_source_dir pugixml)" "$WORK/build/pugixml" -DPUGIXML_BUILD_TESTS=OFF
}

build_md4c() {
  win_cmake_install "$(win_source_dir md4c)" "$WORK/build/md4c"
}

build_sqlitecpp() {
  win_cmake_install "$(win_source_dir sqlitecpp)" "$WORK/build/sqlitecpp" -DSQLITECPP_INTERNAL_SQLITE=OFF \
    -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF \
    -DSQLITECPP_BUILD_EXAMPLES=OFF -DSQLITE_OMIT_LOAD_EXTENSION=ON -DSQLite3_INCLUDE_DIR="$PREFIX/include" \
    -DSQLite3_LIBRARY="$PREFIX/lib/libsqlite3.a"
}

build_qrencode() {
  win_cmake_install "$(win_source_dir qrencode)" "$WORK/build/qrencode" -DWITH_TOOLS=OFF -DWITH_TESTS=OFF
}

build_googletest() {
  win_cmake_install "$(win_source_dir googletest)" "$WORK/build/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_brotli() {
  win_cmake_install "$(win_source_dir brotli)" "$WORK/build/brotli" -DBROTLI_DISABLE_TESTS=ON
  # This version builds shared and static libraries side by side: keep the static ones under the plain names.
  local l
  for l in common dec enc; do
    if [ -f "$PREFIX/lib/libbrotli$l-static.a" ]; then
      mv -f "$PREFIX/lib/libbrotli$l-static.a" "$PREFIX/lib/libbrotli$l.a"
    fi
    rm -f "$PREFIX/lib/libbrotli$l.dll.a" "$PREFIX/bin/libbrotli$l.dll"
  done
}

build_libzip() {
  # Only what reading KSeF's export packages needs: deflate through MinGW's zlib, no encryption of its
  # own (bzip2, lzma, zstd and every crypto backend off), no tools, tests, examples or manuals.
  win_cmake_install "$(win_source_dir libzip)" "$WORK/build/libzip" -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DZLIB_INCLUDE_DIR=/usr/$HOST/include \
    -DZLIB_LIBRARY=/usr/$HOST/lib/libz.a
}

# The cryptography: OpenSSL's libcrypto and xmlsec1 with its OpenSSL part, so that the Windows program
# runs the same certificate, XAdES and signature code as Linux (Debian's libcrypto and xmlsec1 there).
# Windows' CNG was not used for these: Wine 8.0 (Debian 12, where the Windows build is tested) lacks
# parts of it (bcrypt has no RSA-OAEP; ncrypt keeps no persistent keys and has stubs), so the tests
# could not show it working.
QUORVEX_WIN_SOURCES+=(openssl xmlsec1)

# The algorithms KSeF, PKCS#8, PKCS#12 and XML signatures need stay (SHA-1/2, MD5 for old PEM files,
# AES, DES for older PKCS#12 files, HMAC, PBKDF2, RSA, EC); the rest are left out, as are the shared
# library, the loadable modules and engines, the tests, and reading a configuration file at start (a
# path of the build machine would mean nothing on Windows). Only libcrypto is built and installed (its
# users are given its flags: no pkg-config file).
QUORVEX_OPENSSL_LEAVE_OUT=(no-shared no-module no-dso no-engine no-legacy no-tests no-autoload-config
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-poly1305 no-cmac no-cmp no-cms no-ct no-dsa
  no-ec2m no-idea no-md4 no-mdc2 no-ocb no-ocsp no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash
  no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool no-comp no-sctp no-ssl-trace)

build_openssl() {
  local src b
  src=$(win_source_dir openssl)
  b=$WORK/build/openssl
  mkdir -p "$b"
  # The folders compiled into the library are those of an OpenSSL installed on Windows (only an
  # administrator can write there); they name no folder of this machine, so the objects stay the same
  # from one library set to the next and the compiler cache keeps them.
  local folders=(INSTALLTOP="C:/Program Files/OpenSSL" OPENSSLDIR="C:/Program Files/Common Files/SSL")
  (cd "$b" && CC="$CC_WIN" AR="$HOST-ar" RANLIB="$HOST-ranlib" RC="$HOST-windres" CFLAGS="-O2" \
    perl "$src/Configure" mingw64 --libdir=lib "${QUORVEX_OPENSSL_LEAVE_OUT[@]}" \
    >"$b.configure.log" 2>&1) || { tail -n 40 "$b.configure.log"; return 1; }
  (make -C "$b" -j"$JOBS" "${folders[@]}" build_generated && make -C "$b" -j"$JOBS" "${folders[@]}" libcrypto.a) \
    >"$b.build.log" 2>&1 || { tail -n 40 "$b.build.log"; return 1; }
  mkdir -p "$PREFIX/include/openssl"
  cp "$src"/include/openssl/*.h "$b"/include/openssl/*.h "$PREFIX/include/openssl/"
  cp "$b/libcrypto.a" "$PREFIX/lib/"
}

build_xmlsec1() {
  local libs="-L$PREFIX/lib -lcrypto -lws2_32 -lgdi32 -lcrypt32 -ladvapi32 -luser32"
  win_configure "$(win_source_dir xmlsec1)" "$WORK/build/xmlsec1" --disable-maintainer-mode \
    --with-openssl --with-default-crypto=openssl --without-nss --without-gcrypt --without-gnutls \
    --without-libxslt --disable-mscrypto --disable-mscng --disable-crypto-dl --disable-apps-crypto-dl \
    --disable-apps --disable-docs --enable-static-linking --disable-dsa --disable-ripemd160 --disable-gost \
    --disable-gost2012 OPENSSL_CFLAGS="-I$PREFIX/include" OPENSSL_LIBS="$libs" \
    CPPFLAGS="-I$PREFIX/include -DXMLSEC_STATIC"
}
