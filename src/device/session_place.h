#pragma once

// Where the present user stands at the telescope.
enum class SessionPlace { master, signedViewer, guest };
