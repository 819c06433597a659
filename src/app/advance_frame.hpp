// Choosing and showing the App's next frame.
#pragma once

namespace kova {

struct App;

// Makes a new current frame: the next cold-pool latent in cold-start mode while any
// remain, otherwise the best-scoring candidate. Renders, measures, logs, probes.
void advance_frame(App& app);

}  // namespace kova
