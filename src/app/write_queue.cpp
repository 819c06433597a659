/*
 * Holds pending writes in a deque and bounds only the row writes, which rows_ counts apart from
 * the artefacts. Each way in or out adjusts that count, so the limit check needs no walk through
 * the queue.
 */
#include "app/write_queue.hpp"

#include <algorithm>
#include <utility>

namespace kova {

namespace waiting {

bool is_row(const Write& write) { return !std::holds_alternative<Artefacts>(write); }

std::size_t rows_of(const Write& write) {
    // Two artefacts are always stored, and a third when the signature book comes along.
    if (const auto* artefacts = std::get_if<Artefacts>(&write)) return artefacts->signature_book ? 3 : 2;
    return 1;
}

}  // namespace waiting

void WriteQueue::push(waiting::Write write, std::size_t elsewhere) {
    if (!waiting::is_row(write)) {
        // At most one artefacts write is held, so a newer save takes its place at the end.
        std::erase_if(writes_, [](const waiting::Write& each) { return !waiting::is_row(each); });
    } else if (rows_ + elsewhere >= limit_) {
        ++dropped_;
        return;
    } else {
        ++rows_;
    }
    writes_.push_back(std::move(write));
}

void WriteQueue::pop_front() {
    if (waiting::is_row(writes_.front())) --rows_;
    writes_.pop_front();
}

waiting::Write WriteQueue::take_front() {
    waiting::Write write = std::move(writes_.front());
    pop_front();
    return write;
}

void WriteQueue::put_back(waiting::Write write) {
    if (waiting::is_row(write)) {
        // No limit check here: push() already left room for this row through `elsewhere`.
        ++rows_;
    } else if (std::any_of(writes_.begin(), writes_.end(), [](const auto& each) { return !waiting::is_row(each); })) {
        return;
    }
    writes_.push_front(std::move(write));
}

std::size_t WriteQueue::stored_rows() const {
    std::size_t rows = 0;
    for (const auto& write : writes_) rows += waiting::rows_of(write);
    return rows;
}

std::size_t WriteQueue::take_dropped() { return std::exchange(dropped_, 0); }

}  // namespace kova
