#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which a share q of the values lie, linear between neighbours: 0.5 gives the
// median, 0.25 and 0.75 the middle half that benchmarks print as their spread.
inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}
