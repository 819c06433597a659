// How the program's heap behaves. The window's graphics driver allocates and frees
// buffers of a megabyte and more on every frame; a heap that hands such blocks back to
// the system and maps them anew each frame pays for it in page faults on the GUI thread.
#pragma once

namespace kova::platform {

// Keeps blocks of up to 32 MB in the heap and the heap's free top of up to 64 MB
// mapped, so that per-frame buffers reuse the same pages. Called once at start, before
// anything is allocated on another thread.
void keep_heap_pages();

}  // namespace kova::platform
