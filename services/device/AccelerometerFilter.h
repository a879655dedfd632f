#pragma once

#include "platform/device/Accelerometer.h"

#include <string>

using platform::device::Acceleration;

// Filters for acceleration samples (in g). Adaptive filters follow large changes faster and
// smooth small ones (noise) more.
class AccelerometerFilter {
public:
    virtual ~AccelerometerFilter() = default;

    // Subclasses filter the sample into x, y and z.
    virtual void addAcceleration(const Acceleration& acceleration);
    double x() const { return x_; }
    double y() const { return y_; }
    double z() const { return z_; }
    bool isAdaptive() const { return adaptive_; }
    void setAdaptive(bool adaptive) { adaptive_ = adaptive; }
    virtual std::string name() const;

protected:
    // 0 for a change of the sample's size up to two minimum steps, rising to 1 at three.
    double adaptiveFactor(const Acceleration& acceleration) const;

    bool adaptive_ = false;
    double x_ = 0;
    double y_ = 0;
    double z_ = 0;
};

// Keeps the slow part of the signal (gravity).
class LowpassFilter : public AccelerometerFilter {
public:
    LowpassFilter(double sampleRate, double cutoffFrequency);
    void addAcceleration(const Acceleration& acceleration) override;
    std::string name() const override;

private:
    double filterConstant;
};

// Keeps the quick part of the signal (the user's movement).
class HighpassFilter : public AccelerometerFilter {
public:
    HighpassFilter(double sampleRate, double cutoffFrequency);
    void addAcceleration(const Acceleration& acceleration) override;
    std::string name() const override;

private:
    double filterConstant;
    double lastX = 0;
    double lastY = 0;
    double lastZ = 0;
};
