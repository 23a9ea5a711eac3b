#include "Steps.h"

#include "PatchOps.h"
#include "PatchStatus.h"
#include "ProgramArguments.h"

#include <array>
#include <cstddef>

namespace korvel::ui {

namespace {

char AsciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// "*" and "?" as in a file dialog's patterns.
bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept
{
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = text.find(separator, from);
        parts.push_back(text.substr(from, to == std::string_view::npos ? to : to - from));
        if (to == std::string_view::npos)
            return parts;
        from = to + 1;
    }
}

template <typename State>
struct TNamed {
    State state;
    const char* text;
};

constexpr std::array<TNamed<TPatchState>, 4> kStateNames = {{
    {TPatchState::Applied, "применён"},
    {TPatchState::NotApplied, "не применён"},
    {TPatchState::PartlyApplied, "частично"},
    {TPatchState::Differs, "не совпадает"},
}};
constexpr char kUnreadableState[] = "?";

constexpr std::array<TNamed<TLineState>, 5> kLineStateNames = {{
    {TLineState::Applied, "применены"},
    {TLineState::NotApplied, "не применены"},
    {TLineState::PartlyApplied, "применены частично"},
    {TLineState::Unchanged, "не различить"},
    {TLineState::Differs, "не совпадают"},
}};

} // namespace

int FilterEntryFor(std::string_view filter, std::string_view fileName)
{
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    if (name.empty())
        return 0;
    const std::vector<std::string_view> parts = Split(filter, '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        for (const std::string_view pattern : Split(parts[i + 1], ';'))
            if (WildcardMatch(pattern, name))
                return int(i / 2) + 1;
    return 0;
}

std::string ErrorBoxText(std::string text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

TDropPlan PlanDrop(const std::vector<std::string>& fileNames, bool targetChosen)
{
    TDropPlan plan;
    int targets = 0, patches = 0;
    for (const std::string& name : fileNames) {
        if (const int entry = FilterEntryFor(kTargetFilter, name)) {
            plan.target = name;
            plan.targetFilterEntry = entry;
            ++targets;
        } else if (const int entry = FilterEntryFor(kPatchFilter, name)) {
            plan.patch = name;
            plan.patchFilterEntry = entry;
            ++patches;
        } else {
            return {};
        }
    }
    if (targets > 1 || patches > 1 || targets + patches == 0 || (patches == 1 && targets == 0 && !targetChosen))
        return {};
    plan.accepted = true;
    return plan;
}

std::vector<std::string> StateTexts()
{
    std::vector<std::string> texts = {kApplicationTitle, kUnreadableState};
    for (const auto& name : kStateNames)
        texts.emplace_back(name.text);
    return texts;
}

TStateText StateTextOf(const TPatchStatus& status)
{
    TStateText shown;
    for (const auto& name : kStateNames)
        if (name.state == status.State())
            shown.text = name.text;

    shown.toolTip = "Строк кода: " + std::to_string(status.Count());
    for (const auto& name : kLineStateNames)
        if (const std::size_t count = status.CountOf(name.state); count > 0)
            shown.toolTip += std::string("\n") + name.text + ": " + std::to_string(count);
    return shown;
}

TPatchInfo PatchInfoOf(const TLineList& patchList)
{
    TPatchHeader header = ReadPatchHeader(patchList).InUtf8();
    return {{std::move(header.Firmware), std::move(header.Author), std::move(header.Version)},
            std::move(header.Description)};
}

TStateText ReadStateText(const std::string& targetPath, const TLineList& patchList,
                         const std::string& patchPath) noexcept
{
    // The second place besides the error box that catches: a display, not an operation, so
    // the error's text goes to the tool tip.
    TStateText shown{kUnreadableState, {}};
    RunGuarded([&] { shown = StateTextOf(CheckPatchStatus(targetPath, patchList, patchPath)); },
               [&](std::string reason) { shown.toolTip = std::move(reason); });
    return shown;
}

TSteps::TSteps(IStepsView& view, IPatchMessages& messages)
    : view_(view), messages_(messages)
{
}

template <typename Step>
void TSteps::Run(Step&& step)
{
    running_ = true;
    RunGuarded(step, [this](const std::string& text) { view_.ShowErrorBox(text); });
    running_ = false;
    view_.ShowButtons(buttons_);
    view_.ShowState(State());
}

void TSteps::OpenTarget()
{
    Run([this] {
        if (view_.RunTargetDialog())
            TargetConfirmed();
    });
}

void TSteps::ChoosePatch()
{
    Run([this] {
        // Apply is offered only for a patch whose text was read: one that failed to load must
        // not be applied, nor get an undo section, on the strength of contents never seen.
        buttons_.apply = false;
        view_.ShowButtons(buttons_);
        if (view_.RunPatchDialog())
            PatchConfirmed();
    });
}

void TSteps::Apply()
{
    Run([this] {
        ApplyPatch(view_.TargetFileName(), PatchList, view_.PatchFileName(), UndoList, messages_);
        buttons_.apply = false;
        buttons_.rollBack = true;
    });
}

void TSteps::RollBack()
{
    Run([this] {
        RollBackPatch(view_.TargetFileName(), PatchList, view_.PatchFileName(), messages_);
        buttons_.rollBack = false;
        buttons_.apply = true;
    });
}

bool TSteps::AcceptsDrop(const std::vector<std::string>& fileNames) const
{
    return !running_ && PlanDrop(fileNames, buttons_.choosePatch).accepted;
}

void TSteps::Drop(const std::vector<std::string>& fileNames)
{
    if (running_)
        return;
    const TDropPlan plan = PlanDrop(fileNames, buttons_.choosePatch);
    if (!plan.accepted)
        return;
    Run([&] {
        if (!plan.target.empty()) {
            view_.SetTargetChoice(plan.target, plan.targetFilterEntry);
            TargetConfirmed();
        }
        if (!plan.patch.empty()) {
            view_.SetPatchChoice(plan.patch, plan.patchFilterEntry);
            PatchConfirmed();
        }
    });
}

void TSteps::OpenAtStart(const std::vector<std::string>& fileNames)
{
    if (fileNames.empty())
        return;
    if (AcceptsDrop(fileNames))
        Drop(fileNames);
    else
        view_.ShowErrorBox(kStartFilesRefused);
}

void TSteps::RefreshState()
{
    if (!running_)
        view_.ShowState(State());
}

void TSteps::Release()
{
    PatchList = TLineList();
    UndoList = TLineList();
    patchLoaded_ = false;
}

TStateText TSteps::State() const
{
    if (!buttons_.choosePatch || !patchLoaded_)
        return {kApplicationTitle, {}};
    return ReadStateText(view_.TargetFileName(), PatchList, view_.PatchFileName());
}

void TSteps::TargetConfirmed()
{
    buttons_.choosePatch = true;
}

void TSteps::PatchConfirmed()
{
    buttons_.apply = false;
    // A failed load leaves no earlier patch behind for a later operation to use by mistake.
    PatchList = TLineList();
    patchLoaded_ = false;
    PatchList = LoadPatchList(view_.PatchFileName());
    patchLoaded_ = true;
    buttons_.apply = true;
    view_.ShowPatchInfo(PatchList);
}

} // namespace korvel::ui
