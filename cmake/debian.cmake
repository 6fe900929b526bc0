# The Debian packages, made by CPack from the install components (`cpack -G DEB` in a build
# tree, or scripts/make-deb.sh):
#   bonus-offer       the offer window (component offer)
#   gifkit            gifkit, its manual page and its Qt backend module (component gifkit)
#   libbonus-gif-dev  the libraries, headers, CMake package and pkg-config modules (gif, view)
# Runtime dependencies are read from the programs (and gifkit's Qt module) by dpkg-shlibdeps;
# what the programs load at run time without linking it (Qt's platform plugins, the browser
# opener) is named here.
set(CPACK_PACKAGE_NAME bonus-offer)
set(CPACK_PACKAGE_VENDOR "bonus-offer developers")
set(CPACK_PACKAGE_CONTACT "bonus-offer developers <bonus-offer@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL offer gifkit gif view)
set(CPACK_COMPONENT_GIF_GROUP dev)
set(CPACK_COMPONENT_VIEW_GROUP dev)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_OFFER_PACKAGE_NAME bonus-offer)
set(CPACK_DEBIAN_OFFER_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_OFFER_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_OFFER_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_OFFER_DESCRIPTION
    "Offer window with a GIF banner\nA fixed tool window that makes the user one further offer: a GIF banner and two\nbuttons. I ACCEPT starts the companion program korvin.exe and then opens the\npublisher's thank-you page; Decline opens the declined page.")

# The tool's own name: it installs beside giflib-tools, whose giftool is another program.
set(CPACK_DEBIAN_GIFKIT_PACKAGE_NAME gifkit)
set(CPACK_DEBIAN_GIFKIT_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_GIFKIT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_GIFKIT_DESCRIPTION
    "GIF inspection, decoding, playing and making tool\ngifkit reads GIF87a and GIF89a files: info, decode, frames, play, encode, make,\ncopy and paste, on bonus-offer's GIF library and animated view.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbonus-gif-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# Static libraries run nothing of their own; what a program built on them needs is the C++
# standard library they were compiled against (GCC 12's, for C++20), and a way to find them.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libstdc++-12-dev | libstdc++-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "cmake | pkgconf")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "GIF picture library of bonus-offer (static, C++20)\nReads, decodes and writes GIF87a and GIF89a pictures; the animated GIF view. With the\nCMake package BonusGIF (targets bonus::gif, bonus::view) and the pkg-config modules\nbonus-gif and bonus-gif-view.")

# A package's description: its first line is the summary, CPack indents the rest.
include(CPack)
