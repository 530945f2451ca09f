# The Debian package: `cpack -G DEB` in the build folder writes kpj5-upgrade-test_<version>_<arch>.deb,
# the installation of cmake/Install.cmake below /usr, on Debian's own libraries.
set(CPACK_PACKAGE_NAME kpj5-upgrade-test)
set(CPACK_PACKAGE_VENDOR "KPJ5")
set(CPACK_PACKAGE_CONTACT "KPJ5 upgrade test <kpj5-upgrade-test@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "定价软件工程文件的批量升级测试")
set(CPACK_PACKAGE_DESCRIPTION
    "打开并升级旧版本定价软件写出的工程文件，比较升级前后的工程造价和计价字典，\n"
    "为每个工程写出报告，并给出 JSON、JUnit XML 和网页形式的结果。\n"
    "包括宿主程序 kpj5host、升级测试工具、数据引擎、压缩工具 tarvozip 和样例工程程序 kpj5samples。")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian 12's runtime packages of what the programs and libraries link (as dpkg-shlibdeps
# finds them; scripts/try-package.sh checks), and Qt's platform plugins (the offscreen platform
# of an unattended run).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libbz2-1.0, libc6 (>= 2.34), libdeflate0 (>= 1.0), libgcc-s1 (>= 3.0), libinih1 (>= 41), \
libqt6core6 (>= 6.4.0), libqt6gui6 (>= 6.1.2), libqt6widgets6 (>= 6.3.0), libsqlite3-0 (>= 3.36.0), \
libssl3 (>= 3.0.0), libstdc++6 (>= 11), zlib1g (>= 1:1.2.0), qt6-qpa-plugins")
# Qt's own dialog texts in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
