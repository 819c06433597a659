#include "reward/reward_model.hpp"

#include <cmath>

namespace kova {

ModelInput model_input(const Latent& latent, const ResponseContext& ctx) {
    ModelInput x{};
    for (std::size_t j = 0; j < kLatentDims; ++j) x[j] = latent[j];
    for (std::size_t j = 0; j < ctx.size(); ++j) x[kLatentDims + j] = ctx[j];
    return x;
}

float sigmoid(float z) {
    if (z >= 0.0f) {
        const float e = std::exp(-z);
        return 1.0f / (1.0f + e);
    }
    const float e = std::exp(z);
    return e / (1.0f + e);
}

RewardModel RewardModel::make_new() {
    RewardModel m;
    m.w.fill(0.0f);
    m.feat_mean.fill(0.5f);
    m.feat_var.fill(0.083f);
    return m;
}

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

bool operator==(const RewardModel& a, const RewardModel& b) {
    return a.w == b.w && a.b == b.b && a.n == b.n && a.feat_mean == b.feat_mean &&
           a.feat_var == b.feat_var && a.lr == b.lr && a.l2 == b.l2 &&
           a.base_rate == b.base_rate;
}

}  // namespace kova
