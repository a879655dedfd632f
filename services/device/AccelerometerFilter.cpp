/*
 * Smooths accelerometer samples with a first-order low-pass or high-pass filter, updating the x_,
 * y_ and z_ kept by the base class on each addAcceleration. In adaptive mode the weight given to
 * each sample moves between the filter constant and a third of it, depending on how much the
 * sample's magnitude differs from the current output.
 */
#include "services/device/AccelerometerFilter.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest change the accelerometer reports, and how much more adaptive filters smooth
// changes below it.
constexpr double kAccelerometerMinStep = 0.02;
constexpr double kAccelerometerNoiseAttenuation = 3.0;

double norm(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

void AccelerometerFilter::addAcceleration(const Acceleration&) {}

std::string AccelerometerFilter::name() const { return "You should not see this"; }

// Compares magnitudes only, not directions: a change of 0.03 gives 0.03/0.02 - 1 = 0.5.
double AccelerometerFilter::adaptiveFactor(const Acceleration& acceleration) const {
    const double change = std::fabs(norm(x_, y_, z_) - norm(acceleration.x, acceleration.y, acceleration.z));
    return std::clamp(change / kAccelerometerMinStep - 1.0, 0.0, 1.0);
}

LowpassFilter::LowpassFilter(double sampleRate, double cutoffFrequency) {
    const double dt = 1.0 / sampleRate;
    const double RC = 1.0 / cutoffFrequency;
    // For 60 samples a second and a 5 Hz cutoff, dt is about 0.0167, RC is 0.2, and each sample
    // weighs about 0.077.
    filterConstant = dt / (dt + RC);
}

void LowpassFilter::addAcceleration(const Acceleration& acceleration) {
    double alpha = filterConstant;
    if (adaptive_) {
        const double d = adaptiveFactor(acceleration);
        // d = 0 gives a third of the constant (more smoothing), and d = 1 gives the whole
        // constant.
        alpha = (1.0 - d) * filterConstant / kAccelerometerNoiseAttenuation + d * filterConstant;
    }
    x_ = acceleration.x * alpha + x_ * (1.0 - alpha);
    y_ = acceleration.y * alpha + y_ * (1.0 - alpha);
    z_ = acceleration.z * alpha + z_ * (1.0 - alpha);
}

std::string LowpassFilter::name() const { return adaptive_ ? "Adaptive Lowpass Filter" : "Lowpass Filter"; }

HighpassFilter::HighpassFilter(double sampleRate, double cutoffFrequency) {
    const double dt = 1.0 / sampleRate;
    const double RC = 1.0 / cutoffFrequency;
    // For 60 samples a second and a 5 Hz cutoff, this is about 0.923.
    filterConstant = RC / (dt + RC);
}

void HighpassFilter::addAcceleration(const Acceleration& acceleration) {
    double alpha = filterConstant;
    if (adaptive_) {
        const double d = adaptiveFactor(acceleration);
        // Here the blend is reversed: a large change (d = 1) gives a third of the constant, a
        // small one gives all of it.
        alpha = d * filterConstant / kAccelerometerNoiseAttenuation + (1.0 - d) * filterConstant;
    }
    // Each output is the last output plus the input's change, scaled by alpha, so a steady input
    // decays towards 0.
    x_ = alpha * (x_ + acceleration.x - lastX);
    y_ = alpha * (y_ + acceleration.y - lastY);
    z_ = alpha * (z_ + acceleration.z - lastZ);
    lastX = acceleration.x;
    lastY = acceleration.y;
    lastZ = acceleration.z;
}

std::string HighpassFilter::name() const { return adaptive_ ? "Adaptive Highpass Filter" : "Highpass Filter"; }
