/*
 * Templates that encode, decode and copy a record's thread-shared fields by walking lists of
 * member pointers grouped by kind: Guarded fields go through get and set, atomics through load and
 * store. A record passes one RecordFields for archiving and another for copying. Images are only
 * copied, since encodeFields and decodeFields skip that list.
 */
#pragma once

#include "platform/io/Archive.h"
#include "player/records/Guarded.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {
class Image;
}

// A list of a record's fields by kind, each with its archive key (empty in lists that only
// copy). One list says which fields a record archives, another which ones copy() takes over, so
// encoding, decoding and copying each walk a list instead of naming every field again.
template <typename Record>
struct RecordFields {
    template <typename Value>
    using Field = std::pair<std::string_view, Value Record::*>;

    std::vector<Field<Guarded<std::string>>> texts;
    std::vector<Field<std::atomic<std::int64_t>>> positions;
    std::vector<Field<std::atomic<int>>> numbers;
    std::vector<Field<std::atomic<bool>>> flags;
    std::vector<Field<std::atomic<double>>> times;
    std::vector<Field<Guarded<std::shared_ptr<platform::ui::Image>>>> images;
};

template <typename Record>
void encodeFields(const Record& record, const RecordFields<Record>& fields, platform::Archive& coder) {
    // Each field is read on its own, texts under the record's lock through get, so the archive is
    // no single snapshot of a record that another thread is changing.
    for (const auto& [key, field] : fields.texts) coder.encodeString(key, (record.*field).get());
    for (const auto& [key, field] : fields.positions) coder.encodeInt(key, (record.*field).load());
    for (const auto& [key, field] : fields.numbers) coder.encodeInt(key, (record.*field).load());
    for (const auto& [key, field] : fields.flags) coder.encodeBool(key, (record.*field).load());
    for (const auto& [key, field] : fields.times) coder.encodeDouble(key, (record.*field).load());
}

template <typename Record>
void decodeFields(Record& record, const RecordFields<Record>& fields, const platform::Archive& coder) {
    for (const auto& [key, field] : fields.texts) (record.*field).set(coder.decodeString(key));
    for (const auto& [key, field] : fields.positions) (record.*field).store(coder.decodeInt(key));
    // Numbers are cast to int as they are stored; positions are stored as decodeInt returns them.
    for (const auto& [key, field] : fields.numbers) (record.*field).store(static_cast<int>(coder.decodeInt(key)));
    for (const auto& [key, field] : fields.flags) (record.*field).store(coder.decodeBool(key));
    for (const auto& [key, field] : fields.times) (record.*field).store(coder.decodeDouble(key));
}

template <typename Record>
void copyFields(Record& to, const Record& from, const RecordFields<Record>& fields) {
    // get returns before set takes its lock, so copying between records that share one lock never
    // holds it twice.
    for (const auto& [key, field] : fields.texts) (to.*field).set((from.*field).get());
    for (const auto& [key, field] : fields.positions) (to.*field).store((from.*field).load());
    for (const auto& [key, field] : fields.numbers) (to.*field).store((from.*field).load());
    for (const auto& [key, field] : fields.flags) (to.*field).store((from.*field).load());
    for (const auto& [key, field] : fields.times) (to.*field).store((from.*field).load());
    // Images are copied as shared pointers, so both records point to one image.
    for (const auto& [key, field] : fields.images) (to.*field).set((from.*field).get());
}
