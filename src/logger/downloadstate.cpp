/*
 * Keeps the two files that let a later run take up a download: a state of key=value lines and a
 * journal of one line per record answer. saveState and loadState are each other's mirror, so a key
 * or a value's form has to change in both. The state is replaced whole by a rename, while the
 * journal grows by lines and may end in a half-written one. Reading skips such an end but leaves
 * it in the file; truncateJournalAfterWholeLines has to run before anything is appended, or the
 * next entry would run on from the cut one.
 */
#include "downloadstate.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Indices 3 and 17 become "3 17". An empty list becomes an empty text, which indicesFrom reads
// back as an empty list.
std::string joined(const std::vector<std::uint64_t> &indices)
{
    std::string text;
    for (const std::uint64_t index : indices)
        text += (text.empty() ? "" : " ") + std::to_string(index);
    return text;
}

// The whole text has to be the number: "12x" throws because from_chars stops before the x, and an
// empty text throws as well. from_chars ignores the locale, so the files read the same in every
// region.
template <typename Number> Number numberFrom(const std::string &text, const std::string &key)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("the value of " + key + " is not a number: " + text);
    return value;
}

// Splits at white space; one bad word throws for the whole list.
std::vector<std::uint64_t> indicesFrom(const std::string &text, const std::string &key)
{
    std::vector<std::uint64_t> indices;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        indices.push_back(numberFrom<std::uint64_t>(word, key));
    return indices;
}

// Seventeen significant digits bring back the very same double, so 0.1 is written as
// 0.10000000000000001. The classic locale keeps the decimal point that numberFrom needs.
std::string optionalText(const std::optional<double> &value)
{
    if (!value)
        return {};
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << *value;
    return text.str();
}

// An empty text stands for a measurement not made, as optionalText writes it, and is kept apart
// from a measured 0.
std::optional<double> optionalFrom(const std::string &text, const std::string &key)
{
    if (text.empty())
        return std::nullopt;
    return numberFrom<double>(text, key);
}

// loadState compares the first line with this exactly, so changing it makes the states already on
// disk unreadable.
const char kStateFirstLine[] = "# noxel-zenitor-logger download state";

} // namespace

DownloadFiles::DownloadFiles(std::string base) : base_(std::move(base)) {}

std::optional<DownloadState> DownloadFiles::loadState() const
{
    std::ifstream in(statePath(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    if (!std::getline(in, line) || line != kStateFirstLine)
        throw std::runtime_error(statePath() + " is not a download state of this program");
    while (std::getline(in, line)) {
        // Splits at the first equals sign, so a value may hold more of them: "first=a=b" gives
        // "a=b". Lines without one are passed over, and of a repeated key the last counts.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    DownloadState state;
    // A key the file lacks comes out of the map as an empty text: the four numbers then throw,
    // while the optional values and the lists come out empty and whole comes out false.
    state.serial = numberFrom<std::int64_t>(values["serial"], "serial");
    state.feature = numberFrom<int>(values["feature"], "feature");
    state.recordsOnMeter = numberFrom<std::uint64_t>(values["records"], "records");
    state.next = numberFrom<std::uint64_t>(values["next"], "next");
    state.aheadAtStart = optionalFrom(values["ahead-at-start"], "ahead-at-start");
    state.aheadAtEnd = optionalFrom(values["ahead-at-end"], "ahead-at-end");
    state.unwritten = indicesFrom(values["unwritten"], "unwritten");
    state.unreadable = indicesFrom(values["unreadable"], "unreadable");
    state.whole = values["whole"] == "yes";
    state.firstAnswer = values["first"];
    state.lastAnswer = values["last"];
    return state;
}

void DownloadFiles::saveState(const DownloadState &state) const
{
    // Written beside the state, so the old one stays untouched until the rename. The inner block
    // closes the stream first, as Windows may refuse to rename an open file.
    const std::string fresh = statePath() + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << kStateFirstLine << "\n"
            << "serial=" << state.serial << "\n"
            << "feature=" << state.feature << "\n"
            << "records=" << state.recordsOnMeter << "\n"
            << "next=" << state.next << "\n"
            << "ahead-at-start=" << optionalText(state.aheadAtStart) << "\n"
            << "ahead-at-end=" << optionalText(state.aheadAtEnd) << "\n"
            << "unwritten=" << joined(state.unwritten) << "\n"
            << "unreadable=" << joined(state.unreadable) << "\n"
            << "whole=" << (state.whole ? "yes" : "no") << "\n"
            << "first=" << state.firstAnswer << "\n"
            << "last=" << state.lastAnswer << "\n";
        // Flushing brings a full disk to light here; the throw then comes before the rename and
        // the old state stays.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + fresh);
    }
    std::filesystem::rename(fresh, statePath());
}

std::optional<JournalEntry> parseJournalLine(const std::string &line)
{
    // The first blank ends the index and later ones belong to the answer: "17 L4,26-12-18 6
    // 04:56:43" gives index 17 and an answer that begins with L4. A line with no blank, or with
    // one at its start, is no entry.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0)
        return std::nullopt;
    JournalEntry entry;
    // The index has to fill the text up to the blank, so "17x L4" is refused.
    const auto [end, error] = std::from_chars(line.data(), line.data() + blank, entry.index);
    if (error != std::errc() || end != line.data() + blank)
        return std::nullopt;
    entry.answer = line.substr(blank + 1);
    return entry;
}

// The line end is what marks an entry as complete for readJournal and for the truncation, so the
// answer must hold none of its own.
std::string journalLine(const JournalEntry &entry)
{
    return std::to_string(entry.index) + " " + entry.answer + "\n";
}

std::vector<JournalEntry> DownloadFiles::readJournal() const
{
    std::vector<JournalEntry> entries;
    std::ifstream in(journalPath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline reaches the end of the file only when it finds no line end first. After a
        // complete last line this is still false, and the next getline ends the loop.
        if (in.eof())
            break; // no line end: cut by a crash
        if (auto entry = parseJournalLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

void DownloadFiles::truncateJournalAfterWholeLines() const
{
    std::error_code error;
    // With the error code a journal that does not exist ends the method quietly instead of
    // throwing.
    const auto size = std::filesystem::file_size(journalPath(), error);
    if (error || size == 0)
        return;
    std::ifstream in(journalPath(), std::ios::binary);
    std::uintmax_t wholeUpTo = 0;
    std::uintmax_t offset = 0;
    char buffer[65536];
    // The last, short block makes read fail though it has delivered bytes; gcount lets them be
    // looked at too.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i)
            if (buffer[i] == '\n')
                wholeUpTo = offset + i + 1;
        offset += got;
    }
    // Closed first, since an open handle can stand in the way of the resize on Windows.
    in.close();
    if (wholeUpTo < size)
        std::filesystem::resize_file(journalPath(), wholeUpTo);
}

void DownloadFiles::clearJournal() const
{
    // Opening with trunc empties the journal, or creates it, and the temporary closes it at once.
    // The state file is left as it is.
    std::ofstream(journalPath(), std::ios::binary | std::ios::trunc);
}
