// The online logistic preference model: prediction, the update after an answer, novelty.
#include "reward/reward_model.hpp"

#include <cmath>

namespace kova {

ModelInput model_input(const Latent& latent, const ResponseContext& ctx) {
    ModelInput x{};
    for (std::size_t j = 0; j < kLatentDims; ++j) x[j] = latent[j];
    for (std::size_t j = 0; j < ctx.size(); ++j) x[kLatentDims + j] = ctx[j];
    return x;
}

RewardModel RewardModel::make_new() { return RewardModel{}; }

float RewardModel::predict(const ModelInput& x) const {
    float z = b;
    for (std::size_t j = 0; j < kModelInputs; ++j) z = z + w[j] * x[j];
    return z;
}

void RewardModel::update(const ModelInput& x, float y) {
    const float p = sigmoid(predict(x));
    const float err = p - y;
    // The step shrinks with experience: halved after 10,000 updates.
    const float lr_eff = lr / (static_cast<float>(n) * 0.0001f + 1.0f);
    for (std::size_t j = 0; j < kModelInputs; ++j) {
        w[j] = w[j] - lr_eff * (l2 * w[j] + x[j] * err);
    }
    b = b - err * lr_eff;
    n = n + 1;

    // Input statistics for novelty: exact running mean, slowly smoothed spread.
    const float a = 1.0f / static_cast<float>(n);
    for (std::size_t j = 0; j < kModelInputs; ++j) {
        const float d = x[j] - feat_mean[j];
        feat_mean[j] = a * d + feat_mean[j];
        feat_var[j] = feat_var[j] * 0.999f + (x[j] - feat_mean[j]) * (d * 0.001f);
    }
    base_rate = y * 0.02f + base_rate * 0.98f;
}

float RewardModel::novelty(const ModelInput& x) const {
    float sum = 0.0f;
    for (std::size_t j = 0; j < kModelInputs; ++j) {
        const float d = x[j] - feat_mean[j];
        // A spread below 0.001, or not a number, counts as 0.001.
        const float v = feat_var[j] > 0.001f ? feat_var[j] : 0.001f;
        sum = sum + d * d / v;
    }
    return std::sqrt(sum / static_cast<float>(kModelInputs));
}

}  // namespace kova
