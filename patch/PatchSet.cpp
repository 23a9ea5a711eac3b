#include "PatchSet.h"

#include "Errors.h"
#include "FileAccess.h"
#include "Messages.h"
#include "PatchOps.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace korvel {

std::vector<TOverlap> FindOverlaps(const std::vector<const TSectionPlan*>& sections)
{
    if (sections.size() < 2)
        return {};
    // Every line's bytes inside the target, swept in file order: a stretch that starts where
    // another patch's reach is still ahead shares its first byte with that patch.
    struct TSpan {
        std::uint64_t from;
        std::uint64_t to;
        std::size_t patch;
    };
    std::vector<TSpan> spans;
    for (std::size_t p = 0; p < sections.size(); ++p) {
        const TSectionPlan& section = *sections[p];
        for (std::size_t k = 0; k < section.ChunkCount(); ++k) {
            const TPatchPlan& chunk = section.Chunk(k);
            for (const TPlannedLine& line : chunk.InFileOrder())
                spans.push_back({line.offset, std::min(line.End(), chunk.TargetSize()), p});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
    const std::size_t count = sections.size();
    std::vector<std::uint64_t> reach(count, 0);
    std::vector<bool> found(count * count, false);
    std::vector<TOverlap> overlaps;
    for (const TSpan& span : spans) {
        for (std::size_t q = 0; q < count; ++q) {
            const std::size_t first = std::min(q, span.patch), second = std::max(q, span.patch);
            if (q != span.patch && reach[q] > span.from && !found[first * count + second]) {
                found[first * count + second] = true;
                overlaps.push_back({first, second, span.from});
            }
        }
        reach[span.patch] = std::max(reach[span.patch], span.to);
    }
    std::sort(overlaps.begin(), overlaps.end(), [](const TOverlap& a, const TOverlap& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return overlaps;
}

namespace {

// One file named twice would be run twice, the second time on a text the first has changed.
void RefuseRepeatedPatches(const std::vector<TSetPatch>& set)
{
    std::vector<std::optional<TFileId>> ids;
    for (const TSetPatch& patch : set) {
        const std::optional<TFileId> id = FileIdOf(patch.path);
        if (id && std::find(ids.begin(), ids.end(), id) != ids.end()) {
            EPatchError error("The patch file \"" + FullPath(patch.path) + "\" is named twice in the set");
            error.InFile(patch.path);
            throw error;
        }
        ids.push_back(id);
    }
}

class TPatchMessages final : public IPatchMessages {
public:
    TPatchMessages(ISetMessages& messages, std::size_t patch) : messages_(messages), patch_(patch) {}
    void ShowMessage(const std::string& text) override { messages_.ShowMessage(patch_, text); }

private:
    ISetMessages& messages_;
    std::size_t patch_;
};

// One patch of the set, checked and ready to be written.
struct TCheckedPatch {
    std::unique_ptr<TApplication> application;
    std::unique_ptr<TRollBack> rollBack;

    const TSectionPlan& Plan() const { return application ? application->Plan() : rollBack->Plan(); }
};

// Writes back the bytes that the first `begun` steps of the run replaced, the last first, and
// tells what became of the run.
void PutBack(TFile& target, const std::vector<TLineList>& replaced, const std::vector<std::size_t>& order,
             std::size_t begun, std::uint64_t targetSize, EPatchError* error)
{
    try {
        for (std::size_t step = begun; step-- > 0;) {
            const TLineList& bytes = replaced[order[step]];
            const TSectionPlan plan(bytes, TLineRange{0, bytes.Count()}, targetSize, TPastEnd::Allowed,
                                    ChunkLinesFor(bytes));
            WritePatchBytes(plan, target);
        }
        target.Sync();
        if (error != nullptr)
            error->AddNote("Nothing of this run stays: the bytes it had written into the target were put back.");
    } catch (const std::exception& again) {
        if (error != nullptr)
            error->AddNote(std::string("Putting back the bytes this run had written failed as well (") +
                           again.what() + "): apply the same patches again, then roll them back.");
    }
}

std::vector<TSetOutcome> RunSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                ISetMessages& messages, bool rollBack)
{
    RefuseRepeatedPatches(set);
    // Open for writing in a dry run too, so that it fails where a run would.
    TFile target(targetPath, TOpenMode::ReadWriteExclusive);
    const std::uint64_t targetSize = target.Size();

    std::vector<TCheckedPatch> checked(set.size());
    std::vector<const TSectionPlan*> plans;
    std::vector<TSetOutcome> outcomes;
    for (std::size_t i = 0; i < set.size(); ++i) {
        TCheckedPatch& patch = checked[i];
        WithinFile(set[i].path, [&] {
            if (rollBack)
                patch.rollBack = std::make_unique<TRollBack>(target, set[i].list, set[i].path);
            else
                patch.application = std::make_unique<TApplication>(target, set[i].list, set[i].path);
            // One patch alone keeps its own outcome; in a set it would leave the run half done.
            // The plan tells whether its run goes through; the list is walked again only for
            // the words of the refusal.
            if (set.size() > 1 && !patch.Plan().Succeeded())
                if (std::optional<EPatchError> why = IncompleteRun(set[i].list, rollBack))
                    throw *why;
        });
        const TSectionPlan& plan = patch.Plan();
        plans.push_back(&plan);
        outcomes.push_back({plan.Count(), plan.DataSize(), patch.application && patch.application->AddsUndoSection(),
                            plan.Succeeded()});
    }
    if (const std::vector<TOverlap> overlaps = FindOverlaps(plans); !overlaps.empty())
        throw EOverlapError(FullPath(set[overlaps[0].first].path), FullPath(set[overlaps[0].second].path),
                            overlaps[0].offset);
    if (run == TSetRun::DryRun)
        return outcomes;

    std::vector<std::size_t> order(set.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (rollBack)
        std::reverse(order.begin(), order.end());
    // The bytes each step replaces, as undo lines: for a first application, its new undo data.
    std::vector<TLineList> replaced(set.size());
    std::size_t begun = 0;
    try {
        for (const std::size_t i : order) {
            WithinFile(set[i].path, [&] {
                // A first application reads the bytes it replaces for its undo section anyway:
                // they are the ones to put back, so they are read once, by it.
                const bool readsOwnUndo = checked[i].application && checked[i].application->AddsUndoSection();
                if (!readsOwnUndo)
                    BackupPatchBytes(checked[i].Plan(), set[i].list, target, replaced[i]);
                ++begun;
                TPatchMessages patchMessages(messages, i);
                if (rollBack)
                    checked[i].rollBack->Write(target);
                else
                    checked[i].application->Write(target, replaced[i], patchMessages);
            });
            checked[i] = {};
        }
        if (std::any_of(outcomes.begin(), outcomes.end(), [](const TSetOutcome& o) { return o.bytes > 0; })) {
            if (target.Size() < targetSize)
                throw ETargetShrunkError(FullPath(target.Path()));
            target.Sync();
        }
        target.Close();
    } catch (EPatchError& e) {
        if (begun > 0)
            PutBack(target, replaced, order, begun, targetSize, &e);
        throw;
    } catch (...) {
        if (begun > 0)
            PutBack(target, replaced, order, begun, targetSize, nullptr);
        throw;
    }
    for (const std::size_t i : order)
        messages.ShowMessage(i, std::string(kSuccessMessage));
    return outcomes;
}

} // namespace

std::vector<TSetOutcome> ApplyPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                       ISetMessages& messages)
{
    return RunSet(targetPath, set, run, messages, false);
}

std::vector<TSetOutcome> RollBackPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                          ISetMessages& messages)
{
    return RunSet(targetPath, set, run, messages, true);
}

} // namespace korvel
