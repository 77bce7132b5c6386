// Keeps korvo_ui a valid library while a layer has no sources of its own yet.
[[maybe_unused]] static const int korvoUiAnchor = 0;
