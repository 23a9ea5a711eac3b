#include "Steps.h"

#include "Errors.h"
#include "Language.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "ProgramArguments.h"

#include <array>
#include <cstddef>
#include <future>
#include <utility>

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

// Why a run ended with "Возникли ошибки!", as the error box tells it; it belongs to the patch
// file at patchPath.
std::optional<std::string> WhyIncomplete(const TLineList& patchList, bool rollBack, const std::string& patchPath)
{
    std::optional<EPatchError> why = IncompleteRun(patchList, rollBack);
    if (!why)
        return std::nullopt;
    why->InFile(patchPath);
    return ErrorReport(*why);
}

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

std::string ErrorReport(const std::exception& error)
{
    std::string text = error.what();
    const auto* patchError = dynamic_cast<const EPatchError*>(&error);
    if (patchError == nullptr || (patchError->Line() == 0 && patchError->Notes().empty()))
        return text;
    text = ErrorBoxText(std::move(text)) + "\n";
    if (patchError->Line() > 0) {
        // The patch's name alone: the line is what the user looks for in it.
        const std::string& file = patchError->File();
        const std::size_t slash = file.find_last_of("/\\");
        const std::string line = std::to_string(patchError->Line());
        text += "\n" + (file.empty() ? Fill(Tr("Line %s of the patch file."), {line})
                                     : Fill(Tr("Line %s of the patch file %s."),
                                            {line, file.substr(slash == std::string::npos ? 0 : slash + 1)}));
    }
    for (const std::string& note : patchError->Notes())
        text += "\n" + note;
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

std::optional<TButton> FocusAfterStep(TButton next, const TButtonStates& buttons)
{
    const std::array<bool, 4> enabled = {buttons.openTarget, buttons.choosePatch, buttons.apply, buttons.rollBack};
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        const std::size_t at = (std::size_t(next) + i) % enabled.size();
        if (enabled[at])
            return TButton(at);
    }
    return std::nullopt;
}

std::vector<std::string> StateTexts()
{
    std::vector<std::string> texts = {kApplicationTitle, kUnreadableState};
    for (const auto& name : kStateNames)
        texts.emplace_back(name.text);
    for (const TWork work :
         {TWork::Loading, TWork::Checking, TWork::Applying, TWork::RollingBack, TWork::Closing, TWork::Stopping})
        texts.push_back(WorkText(work).text);
    for (const TWork work : {TWork::Applying, TWork::RollingBack})
        texts.push_back(WorkText(work, 100).text);
    return texts;
}

TStateRead StateReadOf(const TPatchStatus& status)
{
    TStateRead read;
    TStateText& shown = read.shown;
    for (const auto& name : kStateNames)
        if (name.state == status.State())
            shown.text = name.text;

    shown.toolTip = "Строк кода: " + std::to_string(status.Count());
    for (const auto& name : kLineStateNames)
        if (const std::size_t count = status.CountOf(name.state); count > 0)
            shown.toolTip += std::string("\n") + name.text + ": " + std::to_string(count);

    read.read = true;
    read.applicable = status.State() == TPatchState::NotApplied || status.State() == TPatchState::PartlyApplied;
    const bool holdsUndoLines = status.Undo() && status.Undo()->Count() > 0;
    read.rollBackable = holdsUndoLines &&
                        status.CountOf(TLineState::Applied) + status.CountOf(TLineState::PartlyApplied) > 0;
    return read;
}

TButtonStates ButtonsFollowing(TButtonStates design, const TStateRead& read)
{
    if (!read.read)
        return design;
    design.apply = design.apply || read.applicable;
    design.rollBack = read.rollBackable;
    return design;
}

TPatchInfo PatchInfoOf(const TLineList& patchList)
{
    TPatchHeader header = ReadPatchHeader(patchList).InUtf8();
    return {{std::move(header.Firmware), std::move(header.Author), std::move(header.Version)},
            std::move(header.Description)};
}

TStateRead ReadState(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                     IFileSeam* seam) noexcept
{
    // The second place besides the error box that catches: a display, not an operation, so
    // the error's text goes to the tool tip.
    TStateRead read{{kUnreadableState, {}}};
    RunGuarded([&] { read = StateReadOf(CheckPatchStatus(targetPath, patchList, patchPath, seam)); },
               [&](std::string reason) { read.shown.toolTip = std::move(reason); });
    return read;
}

TStateText WorkText(TWork work)
{
    switch (work) {
    case TWork::Loading: return {"загрузка…", "Патч загружается"};
    case TWork::Checking: return {"проверка…", "Проверяется, применён ли патч"};
    case TWork::Applying: return {"применение…", "Патч применяется"};
    case TWork::RollingBack: return {"откат…", "Патч откатывается"};
    case TWork::Closing: return {"закрытие…", "Окно закроется, когда работа закончится"};
    case TWork::Stopping: return {"остановка…", "Записанное возвращается на место"};
    case TWork::None: break;
    }
    return {};
}

TStateText WorkText(TWork work, int percent)
{
    // The designed label holds the figure or the work's word at a size that reads well, not
    // both: the word stays in the tool tip, and the user has just pressed its button.
    const std::string figure = std::to_string(percent) + " %";
    return {figure, WorkText(work).toolTip + ": " + figure};
}

namespace {

// Runs an operation the user may stop; true when it stopped as asked, with every byte it wrote
// put back. One that could not put back all of them ends as an error that says what is left.
template <typename Operation>
bool StoppedAsAsked(Operation&& operation)
{
    try {
        operation();
        return false;
    } catch (const ERunStoppedError& stopped) {
        if (stopped.Target() == ERunStoppedError::TTarget::PartlyLeft)
            throw;
        return true;
    }
}

} // namespace

void TSteps::TRunFigure::Progress(const TRunProgress& progress)
{
    percent_.store(static_cast<int>(progress.done * 100));
    // One task on its way at a time: the window shows the newest figure when it gets there.
    if (!posted_.exchange(true))
        steps_.Post([this, self = shared_from_this()] {
            posted_.store(false);
            steps_.ShowFigure();
        });
}

void TSteps::TWindowThreadMessages::ShowMessage(const std::string& text)
{
    // The task holds the only promise: dropped unshown (the window is going), it breaks the
    // promise and the operation goes on.
    auto shown = std::make_shared<std::promise<void>>();
    std::future<void> closed = shown->get_future();
    steps_.Post([this, text, shown = std::move(shown)] {
        steps_.messages_.ShowMessage(text);
        shown->set_value();
    });
    closed.wait();
}

TSteps::TSteps(IStepsView& view, IPatchMessages& messages, IFileSeam* seam)
    : view_(view), messages_(messages), seam_(seam), PatchList(std::make_shared<TLineList>()),
      UndoList(std::make_shared<TLineList>()), readState_{{kApplicationTitle, {}}}
{
}

TSteps::~TSteps()
{
    Release();
}

void TSteps::Guarded(const std::function<void()>& step)
{
    RunGuarded(step, [this](const std::string& text) { view_.ShowErrorBox(text); });
}

void TSteps::OpenTarget()
{
    if (!Buttons().openTarget)
        return;
    pressed_ = TButton::OpenTarget;
    Guarded([this] {
        if (RunDialog(&IStepsView::RunTargetDialog))
            TargetConfirmed();
    });
    StepEnded(false);
}

void TSteps::ChoosePatch()
{
    if (!Buttons().choosePatch)
        return;
    pressed_ = TButton::ChoosePatch;
    Guarded([this] {
        // Apply is offered only for a patch whose text was read: one that failed to load must
        // not be applied, nor get an undo section, on the strength of contents never seen.
        buttons_.apply = false;
        view_.ShowButtons(Buttons());
        if (RunDialog(&IStepsView::RunPatchDialog))
            PatchConfirmed();
    });
    if (step_ == TWork::None)
        StepEnded(false);
}

void TSteps::Apply()
{
    if (!Buttons().apply)
        return;
    pressed_ = TButton::Apply;
    auto why = std::make_shared<std::optional<std::string>>();
    auto stopped = std::make_shared<bool>(false);
    figure_ = std::make_shared<TRunFigure>(*this);
    StartStep(TWork::Applying,
              {[this, target = view_.TargetFileName(), patch = view_.PatchFileName(), patchList = PatchList,
                undoList = UndoList, why, stopped, figure = figure_] {
                   WithinFile(patch, [&] {
                       *stopped = StoppedAsAsked([&] {
                           if (!ApplyPatch(target, *patchList, patch, *undoList, workerMessages_, figure.get(), seam_))
                               *why = WhyIncomplete(*patchList, false, patch);
                       });
                   });
               },
               [this] {
                   buttons_.apply = false;
                   buttons_.rollBack = true;
                   nextStep_ = TButton::RollBack;
               },
               why, stopped});
}

void TSteps::RollBack()
{
    if (!Buttons().rollBack)
        return;
    pressed_ = TButton::RollBack;
    auto why = std::make_shared<std::optional<std::string>>();
    auto stopped = std::make_shared<bool>(false);
    figure_ = std::make_shared<TRunFigure>(*this);
    StartStep(TWork::RollingBack,
              {[this, target = view_.TargetFileName(), patch = view_.PatchFileName(), patchList = PatchList, why,
                stopped, figure = figure_] {
                   WithinFile(patch, [&] {
                       *stopped = StoppedAsAsked([&] {
                           if (!RollBackPatch(target, *patchList, patch, workerMessages_, figure.get(), seam_))
                               *why = WhyIncomplete(*patchList, true, patch);
                       });
                   });
               },
               [this] {
                   buttons_.rollBack = false;
                   buttons_.apply = true;
                   nextStep_ = TButton::Apply;
               },
               why, stopped});
}

bool TSteps::AcceptsDrop(const std::vector<std::string>& fileNames) const
{
    return Buttons().openTarget && PlanDrop(fileNames, buttons_.choosePatch).accepted;
}

void TSteps::Drop(const std::vector<std::string>& fileNames)
{
    if (!AcceptsDrop(fileNames))
        return;
    Take(PlanDrop(fileNames, buttons_.choosePatch));
}

void TSteps::Take(const TDropPlan& plan)
{
    pressed_.reset();
    Guarded([&] {
        if (!plan.target.empty()) {
            view_.SetTargetChoice(plan.target, plan.targetFilterEntry);
            TargetConfirmed();
        }
        if (!plan.patch.empty()) {
            view_.SetPatchChoice(plan.patch, plan.patchFilterEntry);
            PatchConfirmed();
        }
    });
    if (step_ == TWork::None)
        StepEnded(false);
}

bool TSteps::RunDialog(bool (IStepsView::*run)())
{
    // The window comes back to the front as the dialog closes, before its choice is taken.
    struct TOpen {
        bool& open;
        explicit TOpen(bool& flag) : open(flag) { open = true; }
        ~TOpen() { open = false; }
    } open(dialogOpen_);
    return (view_.*run)();
}

void TSteps::OpenAtStart(const std::vector<std::string>& fileNames)
{
    if (fileNames.empty())
        return;
    if (AcceptsDrop(fileNames)) {
        Drop(fileNames);
        return;
    }
    // A patch opened alone (a double-click on it) is chosen too, and the firmware asked for
    // next; a drop keeps the design's order, as the patch button is off until a target is chosen.
    const TDropPlan plan = PlanDrop(fileNames, true);
    if (Buttons().openTarget && plan.accepted && plan.target.empty())
        Take(plan);
    else
        view_.ShowErrorBox(kStartFilesRefused);
}

void TSteps::RefreshState()
{
    if (step_ != TWork::None || dialogOpen_ || closeWanted_)
        return;
    RequestRead(false);
    view_.ShowState(State());
}

void TSteps::Deliver()
{
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(mailMutex_);
            if (mail_.empty())
                return;
            task = std::move(mail_.front());
            mail_.pop_front();
        }
        task();
    }
}

void TSteps::StopWork()
{
    if (!figure_ || figure_->Stopping() || askingToStop_ || closeWanted_)
        return;
    // The step may end while the question is open; then there is nothing left to stop.
    const std::shared_ptr<TRunFigure> figure = figure_;
    askingToStop_ = true;
    const bool stop = view_.AskToStop();
    askingToStop_ = false;
    if (stop && figure_ == figure) {
        figure->Stop();
        view_.ShowState(State());
    }
}

bool TSteps::Close()
{
    if (askingToStop_)
        return false;
    if (!closeWanted_)
        StopWork();
    if (!Working())
        return true;
    closeWanted_ = true;
    // Nothing new starts; what runs is waited for.
    readWanted_ = false;
    view_.ShowButtons(Buttons());
    view_.ShowState(State());
    return false;
}

void TSteps::Release()
{
    std::deque<std::function<void()>> unshown;
    {
        const std::lock_guard lock(mailMutex_);
        mailClosed_ = true;
        unshown.swap(mail_);
    }
    // Lets an operation waiting for a message box go on to its end, which is waited for: an
    // application is never cut off.
    unshown.clear();
    waitingStep_.reset();
    worker_.Stop();
    PatchList = std::make_shared<TLineList>();
    UndoList = std::make_shared<TLineList>();
    patchLoaded_ = false;
}

TButtonStates TSteps::Buttons() const noexcept
{
    if (step_ != TWork::None || dialogOpen_ || closeWanted_)
        return {false, false, false, false};
    return buttons_;
}

TStateText TSteps::State() const
{
    if (figure_ && figure_->Stopping())
        return WorkText(TWork::Stopping);
    if (closeWanted_)
        return WorkText(TWork::Closing);
    if (figure_ && figure_->Percent() >= 0)
        return WorkText(step_, figure_->Percent());
    if (step_ != TWork::None)
        return WorkText(step_);
    if (readWanted_ || (readUnderWay_ != 0 && readUnderWay_ == readNumber_))
        return WorkText(TWork::Checking);
    return readState_.shown;
}

bool TSteps::Working() const noexcept
{
    return step_ != TWork::None || workerBusy_ || readWanted_ || closeWanted_;
}

void TSteps::TargetConfirmed()
{
    // The first target for a patch opened alone completes the pair: applying is next.
    const bool patchWaiting = !buttons_.choosePatch && patchLoaded_;
    buttons_.choosePatch = true;
    buttons_.apply = buttons_.apply || patchWaiting;
    nextStep_ = patchWaiting ? TButton::Apply : TButton::ChoosePatch;
}

void TSteps::PatchConfirmed()
{
    buttons_.apply = false;
    // A failed load leaves no earlier patch behind for a later operation to use by mistake.
    PatchList = std::make_shared<TLineList>();
    ++listNumber_;
    patchLoaded_ = false;

    struct TLoaded {
        std::shared_ptr<TLineList> list;
        TPatchInfo info;
    };
    auto loaded = std::make_shared<TLoaded>();
    StartStep(TWork::Loading, {[this, loaded, path = view_.PatchFileName()] {
                                   loaded->list = std::make_shared<TLineList>(LoadPatchList(path, seam_));
                                   // The header may be looked for through every line.
                                   loaded->info = PatchInfoOf(*loaded->list);
                               },
                               [this, loaded] {
                                   PatchList = std::move(loaded->list);
                                   ++listNumber_;
                                   patchLoaded_ = true;
                                   // A patch opened alone waits for its target.
                                   const bool targetChosen = buttons_.choosePatch;
                                   buttons_.apply = targetChosen;
                                   nextStep_ = targetChosen ? TButton::Apply : TButton::OpenTarget;
                                   view_.ShowPatchInfo(loaded->info);
                               }});
}

void TSteps::StartStep(TWork work, TStepJob job)
{
    step_ = work;
    // A read under way or wanted is of what the step is about to change.
    readWanted_ = false;
    ++readNumber_;
    lastRead_.reset();
    waitingStep_ = std::move(job);
    view_.ShowButtons(Buttons());
    view_.ShowState(State());
    StartWork();
}

void TSteps::ShowFigure()
{
    if (!figure_ || step_ == TWork::None)
        return;
    view_.ShowState(State());
    view_.ShowProgress(figure_->Percent());
}

void TSteps::FinishStep(const std::optional<std::string>& error, const TStepJob& job)
{
    if (figure_) {
        figure_.reset();
        view_.ShowProgress(std::nullopt);
    }
    if (error)
        view_.ShowErrorBox(*error);
    else if (!*job.stopped)
        Guarded(job.succeeded);
    // An operation may have written within the time the file system can tell apart.
    StepEnded(true);
    if (!error && !*job.stopped && *job.why)
        view_.ShowErrorBox(**job.why);
}

void TSteps::StepEnded(bool readAnyway)
{
    step_ = TWork::None;
    view_.ShowButtons(Buttons());
    // Enter takes the next step; after a cancel or an error it presses the same button again,
    // never another one the toolkit moved the focus to while the buttons were off.
    std::optional<TButton> next = std::exchange(nextStep_, std::nullopt);
    if (const std::optional<TButton> pressed = std::exchange(pressed_, std::nullopt); !next)
        next = pressed;
    if (next)
        if (const std::optional<TButton> focus = FocusAfterStep(*next, Buttons()))
            view_.FocusButton(*focus);
    RequestRead(readAnyway);
    view_.ShowState(State());
    CloseIfWaiting();
}

void TSteps::RequestRead(bool readAnyway)
{
    if (closeWanted_)
        return;
    if (!buttons_.choosePatch || !patchLoaded_) {
        readWanted_ = false;
        ++readNumber_;
        lastRead_.reset();
        readState_ = {{kApplicationTitle, {}}};
        // Without a patch there is nothing to roll back.
        if (!patchLoaded_ && buttons_.rollBack) {
            buttons_.rollBack = false;
            view_.ShowButtons(Buttons());
        }
        return;
    }
    TReadInputs inputs{view_.TargetFileName(), view_.PatchFileName(), listNumber_, {}, {}};
    inputs.targetStamp = StampOf(inputs.target);
    inputs.patchStamp = StampOf(inputs.patch);
    if (!readAnyway && lastRead_ == inputs)
        return;
    lastRead_ = std::move(inputs);
    ++readNumber_;
    readWanted_ = true;
    StartWork();
}

void TSteps::StartWork()
{
    // Nothing starts once the lists were released at the end.
    if (workerBusy_ || mailClosed_)
        return;
    if (waitingStep_) {
        workerBusy_ = true;
        worker_.Run([this, job = std::move(*waitingStep_)] {
            std::optional<std::string> error;
            RunGuarded(job.work, [&](std::string text) { error = std::move(text); });
            Post([this, error = std::move(error), job] {
                workerBusy_ = false;
                FinishStep(error, job);
                StartWork();
            });
        });
        waitingStep_.reset();
        return;
    }
    if (readWanted_) {
        readWanted_ = false;
        workerBusy_ = true;
        readUnderWay_ = readNumber_;
        worker_.Run([this, number = readNumber_, target = lastRead_->target, patch = lastRead_->patch,
                     patchList = std::shared_ptr<const TLineList>(PatchList)] {
            TStateRead state = ReadState(target, *patchList, patch, seam_);
            Post([this, number, state = std::move(state)] {
                workerBusy_ = false;
                readUnderWay_ = 0;
                // A newer read or a step has come since: this one's answer is out of date.
                if (number == readNumber_) {
                    readState_ = state;
                    buttons_ = ButtonsFollowing(buttons_, state);
                }
                StartWork();
                if (step_ == TWork::None) {
                    view_.ShowButtons(Buttons());
                    view_.ShowState(State());
                }
                CloseIfWaiting();
            });
        });
    }
}

void TSteps::CloseIfWaiting()
{
    if (closeWanted_ && !workerBusy_ && step_ == TWork::None) {
        closeWanted_ = false;
        view_.CloseWindow();
    }
}

bool TSteps::Post(std::function<void()> task)
{
    {
        const std::lock_guard lock(mailMutex_);
        if (mailClosed_)
            return false;
        mail_.push_back(std::move(task));
    }
    view_.Wake();
    return true;
}

} // namespace korvel::ui
