/*
 * Copies the meter's stored records into a journal, one request after another, and builds the
 * standard file and the CSV from that journal when the run ends. startingState() reconciles the
 * saved state, the journal and the meter before downloadRecords() enters its loop. The journal
 * holds the raw answers of written records; the state holds the next index and the lists of
 * unwritten and unreadable ones, so the two must be saved in step. whyNotDownloadedWhole() later
 * holds a saved state against the meter, using the first and last answers a whole run stored.
 */
#include "download.h"

#include "downloadoutput.h"
#include "loggingprotocol.h"
#include "meterclient.h"
#include "meterclock.h"
#include "progress.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

// The journal and the state are brought to disk this often, so a crash
// costs at most these records again.
constexpr std::uint64_t kSaveEvery = 256;

// Returns the raw answer rather than the parsed record, because callers journal it and compare it
// as text. An unwritten record counts as readable; silence and an unreadable answer each use up
// one attempt.
std::optional<std::string> readableRecord(MeterClient &client, std::uint64_t index, int feature)
{
    for (int attempt = 0; attempt < MeterClient::kAttempts; ++attempt) {
        const auto answer = client.link().exchange(recordRequest(index, feature), "L4");
        if (answer && parseRecord(*answer).state != RecordState::Unreadable)
            return answer;
    }
    return std::nullopt;
}

// The state a run starts from: the saved one checked against this meter,
// or a fresh one with an empty journal.
DownloadState startingState(MeterClient &client, const DownloadFiles &files, const DownloadSetup &setup,
                            std::uint64_t recordsOnMeter)
{
    std::optional<DownloadState> saved = files.loadState();
    if (saved && saved->serial != setup.serial)
        throw std::runtime_error(files.statePath() + " is the download of meter "
                                 + std::to_string(saved->serial) + ", not of this one ("
                                 + std::to_string(setup.serial) + "): choose another --output");
    // Only a smaller count stops the run. With 500 saved, a meter that now holds 520 is continued,
    // while one that holds 480 is refused.
    if (saved && saved->recordsOnMeter > recordsOnMeter)
        throw std::runtime_error("the meter holds " + std::to_string(recordsOnMeter)
                                 + " records, fewer than the " + std::to_string(saved->recordsOnMeter)
                                 + " of " + files.statePath()
                                 + ": it was erased since; choose another --output");
    // The serial is kept in the state, so without one nothing here ties old journal lines to this
    // meter; they are dropped and the run begins at the first record.
    if (!saved) {
        files.clearJournal();
        DownloadState fresh;
        fresh.serial = setup.serial;
        fresh.feature = setup.feature;
        return fresh;
    }
    // Must come before the journal is read or appended to: a line cut short by a crash would
    // otherwise run together with the next one written.
    files.truncateJournalAfterWholeLines();
    const std::vector<JournalEntry> journal = files.readJournal();
    // The journal may be ahead of a state saved before a crash, never behind.
    if (!journal.empty())
        saved->next = std::max(saved->next, journal.back().index + 1);
    // A meter erased and filled again since holds other records under the
    // same numbers: the last one written must still answer as it did.
    if (!journal.empty()) {
        const auto again = readableRecord(client, journal.back().index, setup.feature);
        // Only a readable answer that differs stops the run; no readable answer is not taken as a
        // difference.
        if (again && *again != journal.back().answer)
            throw std::runtime_error("the meter's record " + std::to_string(journal.back().index)
                                     + " is not the one in " + files.journalPath()
                                     + ": it was erased since; choose another --output");
    }
    // Indexes from `next` on are asked again and would be listed twice. The loop saves before it
    // advances: if the 256th record of a first run, index 255, is unwritten, the state is saved
    // with next = 255 and 255 already in the list.
    const auto notYetAsked = [&](std::uint64_t index) { return index >= saved->next; };
    saved->unwritten.erase(std::remove_if(saved->unwritten.begin(), saved->unwritten.end(), notYetAsked),
                           saved->unwritten.end());
    saved->unreadable.erase(std::remove_if(saved->unreadable.begin(), saved->unreadable.end(), notYetAsked),
                            saved->unreadable.end());
    saved->feature = setup.feature;
    saved->whole = false;
    return *saved;
}

std::string numberOf(std::size_t count, const char *what)
{
    return std::to_string(count) + " " + what;
}

void writeFiles(const DownloadFiles &files, const DownloadSetup &setup, const DownloadState &state,
                DownloadReport &report)
{
    const ClockCorrection correction = correctionOf(state);
    // Read back from disk, so records of earlier runs are included and all of them get the same
    // correction. The journal must be written out before this is called.
    const std::vector<DownloadedRecord> records = correctedRecords(files.readJournal(), correction);
    report.written = records.size();
    report.correction = describeCorrection(correction);
    SkyglowHeader header = setup.header;
    header.comments.push_back(report.correction);
    header.comments.push_back(
        "Downloaded from the meter's memory: " + numberOf(records.size(), "records") + " of "
        + std::to_string(state.recordsOnMeter) + ", " + numberOf(state.unwritten.size(), "empty") + ", "
        + numberOf(state.unreadable.size(), "unreadable") + (state.whole ? "" : ", not yet whole"));
    writeStandardFile(files.standardPath(), header, records);
    writeCsv(files.csvPath(), records);
}

} // namespace

DownloadReport downloadRecords(MeterClient &client, const DownloadSetup &setup, std::uint64_t recordsOnMeter)
{
    const DownloadFiles files(setup.base);
    DownloadState state = startingState(client, files, setup, recordsOnMeter);
    // Set only after startingState() has compared the earlier count with this one.
    state.recordsOnMeter = recordsOnMeter;
    // A resumed download keeps the offset measured when it first began; if that measurement
    // failed, the next run tries again.
    if (!state.aheadAtStart)
        if (const auto clock = measureClock(client))
            state.aheadAtStart = clock->aheadSeconds;

    DownloadReport report;
    report.recordsOnMeter = recordsOnMeter;
    std::ofstream journal(files.journalPath(), std::ios::binary | std::ios::app);
    Progress progress(setup.progressTo, recordsOnMeter);
    const auto save = [&] {
        // The journal goes out before the state. The other way round, a crash in between could
        // leave `next` past records the journal lacks, and they would not be asked for again.
        journal.flush();
        if (!journal)
            throw std::runtime_error("cannot write " + files.journalPath());
        files.saveState(state);
    };
    save(); // an interrupted first run resumes from its journal too
    for (; state.next < recordsOnMeter; ++state.next) {
        const std::uint64_t index = state.next;
        const auto answer = readableRecord(client, index, state.feature);
        // An unreadable record and a lost meter look alike from one request, so the record count
        // is asked for as a test. If that fails too, the loop ends with `next` still on this
        // index, and the next run starts with it.
        if (!answer && !client.recordCount()) {
            report.end = DownloadEnd::MeterLost;
            report.lostAt = index;
            break;
        }
        if (!answer)
            state.unreadable.push_back(index);
        else if (parseRecord(*answer).state == RecordState::Unwritten)
            state.unwritten.push_back(index);
        else
            journal << journalLine({index, *answer});
        ++report.fetched;
        if (report.fetched % kSaveEvery == 0)
            save();
        progress.update(index + 1, state.unwritten.size() + state.unreadable.size());
    }
    progress.finish();
    if (report.end != DownloadEnd::MeterLost) {
        if (const auto clock = measureClock(client))
            state.aheadAtEnd = clock->aheadSeconds;
        // Empty records do not keep a download from being whole; unreadable ones do.
        state.whole = state.unreadable.empty();
        // The count is unsigned, so without the check for 0 the index of the last record would
        // wrap around.
        if (state.whole && recordsOnMeter > 0) {
            state.firstAnswer = readableRecord(client, 0, state.feature).value_or("");
            state.lastAnswer = readableRecord(client, recordsOnMeter - 1, state.feature).value_or("");
        }
        report.end = state.whole ? DownloadEnd::Whole : DownloadEnd::Partial;
    }
    save();
    // Closed before writeFiles() opens the same journal by name. The files are written after a
    // lost meter too, with a header that says the download is not yet whole.
    journal.close();
    report.unwritten = state.unwritten.size();
    report.unreadable = state.unreadable.size();
    writeFiles(files, setup, state, report);
    return report;
}

std::string whyNotDownloadedWhole(MeterClient &client, const DownloadState &state, std::int64_t serial,
                                  std::uint64_t recordsOnMeter)
{
    if (state.serial != serial)
        return "the download there is of meter " + std::to_string(state.serial) + ", not of this one";
    // With nothing listed as unreadable, a state that is not whole comes from a run that stopped
    // before its end.
    if (!state.whole)
        return state.unreadable.empty()
                   ? "that download has not gone through to its end"
                   : "that download left " + std::to_string(state.unreadable.size()) + " records unread";
    if (state.recordsOnMeter != recordsOnMeter)
        return "the meter holds " + std::to_string(recordsOnMeter) + " records now, the download has "
               + std::to_string(state.recordsOnMeter);
    // An empty meter has no first or last record to compare, and the index below would wrap
    // around.
    if (recordsOnMeter == 0)
        return {};
    // Asked with the feature the download used, so the requests match. A missing answer becomes ""
    // here just as when the state was stored.
    if (readableRecord(client, 0, state.feature).value_or("") != state.firstAnswer
        || readableRecord(client, recordsOnMeter - 1, state.feature).value_or("") != state.lastAnswer)
        return "the meter's records are not the ones downloaded";
    return {};
}
