# The password prompt is a Qt Widgets window built on the shared dialog helpers.
target_link_libraries(KPJ5Common PUBLIC Qt6::Widgets TarvoDialogs)
