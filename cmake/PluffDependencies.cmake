# Every outside library, found once. Targets link the imported targets named here.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp>=8.14)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network DBus Widgets)
find_package(Threads REQUIRED)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)

if(PLUFF_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(PLUFF_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
