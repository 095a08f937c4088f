#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A long series drawn into a picture shows no more than its pixel columns
// hold. Each stretch of time no wider than a column keeps its first, lowest,
// highest and last point, so every spike and every passing cloud is still
// drawn, from a memory that does not grow with the series. The points must
// come in time order, as the log's timeline places them.

struct SeriesPoint
{
    std::int64_t at = 0;
    double value = 0;
};

class ColumnReduction
{
public:
    // Keeps between `columns` and twice as many stretches across the span.
    explicit ColumnReduction(std::size_t columns);

    void add(std::int64_t at, double value);

    // What is kept, in time order, each point once.
    std::vector<SeriesPoint> points() const;
    std::size_t added() const { return added_; }

private:
    struct Stretch
    {
        bool used = false;
        SeriesPoint first, lowest, highest, last;
    };
    static void merge(Stretch &into, const Stretch &other);
    void widen();

    std::size_t capacity_;
    std::vector<Stretch> stretches_;
    std::int64_t origin_ = 0;
    std::int64_t width_ = 1; // seconds per stretch, doubled as the span grows
    std::size_t added_ = 0;
};
