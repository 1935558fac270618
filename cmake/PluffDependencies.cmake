# Every outside library, found once. Targets link the imported targets named here.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp>=8.14)
# Codec libraries the encoders call directly.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl>=0.7 libjxl_threads>=0.7)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(AVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4>=4.5)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
# Exif, IPTC and XMP for the metadata written into encoded files.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2>=0.27)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The confetti asks the X server whether a compositing manager runs.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# Sealing of effect-pack files (ChaCha20-Poly1305).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# Debian's libzopfli-dev ships no pkg-config file.
find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
add_library(Zopfli::zopfli UNKNOWN IMPORTED)
set_target_properties(Zopfli::zopfli PROPERTIES
  IMPORTED_LOCATION "${ZOPFLI_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${ZOPFLI_INCLUDE_DIR}")
# Image analysis: text recognition and barcode reading.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
# Tesseract runs its recognition on OpenMP; the analysis turns that off (see TesseractTextRecognizer.cpp).
find_package(OpenMP REQUIRED COMPONENTS CXX)
# Image analysis: face and people detection, saliency, edges and lines.
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc objdetect saliency)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network DBus Widgets Svg Multimedia)
# The desktop keyring (Secret Service).
find_package(Qt6Keychain REQUIRED)
# The command line of pluff-cli (header-only).
find_package(CLI11 2.1 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)
# Offline place names: the city list of libgeonames.
pkg_check_modules(GEONAMES REQUIRED IMPORTED_TARGET geonames)

if(PLUFF_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # QSignalSpy and simulated input for the window tests.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  include(GoogleTest)
  # Image tests build colour profiles of their own.
  pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()
if(PLUFF_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
