#include "signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace korvel {
namespace {

// Long enough for the window to close on a display that answers; short
// enough that a stuck one still lets the process end within 100 ms.
constexpr long kGraceNanos = 60'000'000;

// The signals that ask for a clean end.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The others that end a process and can be caught: no clean-up, but the
// terminal back as it was. SIGALRM also serves the grace period's timer.
constexpr int kEndingSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ,
                                  SIGPOLL, SIGSYS,  SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL};

volatile std::sig_atomic_t requested = 0;
pthread_t mainThread;
timer_t graceTimer;
bool haveGraceTimer = false;

termios savedTerminal{};
termios rawTerminal{};
volatile std::sig_atomic_t terminalChanged = 0;

std::atomic<int> lastWordsFd{STDERR_FILENO};
std::atomic<long> extraGrace{0};

[[noreturn]] void dieBy(int sig) {
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default is not to end (none of ours)
}

void armGrace(long nanos) {
    constexpr long kSecond = 1'000'000'000;
    const itimerspec once{{0, 0}, {nanos / kSecond, nanos % kSecond}};
    timer_settime(graceTimer, 0, &once, nullptr);
}

extern "C" void onStopSignal(int sig) {
    // Only the main thread's waits notice the request; its sleep or poll
    // must be the one the signal interrupts.
    if (!pthread_equal(pthread_self(), mainThread)) {
        pthread_kill(mainThread, sig);
        return;
    }
    if (requested) dieBy(sig);
    requested = sig;
    if (haveGraceTimer) armGrace(kGraceNanos + extraGrace.load());
}

extern "C" void onEndingSignal(int sig) {
    // The grace period over, the process ends by the signal that began it.
    dieBy(sig == SIGALRM && requested ? static_cast<int>(requested) : sig);
}

// Whether the key read's terminal is ours to change: a process in the
// background that changed it would only be stopped again. A terminal that
// is no controlling one has no foreground.
bool ownTerminal() {
    if (!terminalChanged) return false;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
}

// A stop (Ctrl+Z) leaves the shell the terminal as it was found, and going
// on in the foreground (fg) gives the key read its raw terminal back: the
// shell will have set it to lines meanwhile.
extern "C" void onStop(int sig) {
    const int saved = errno;
    if (ownTerminal()) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    struct sigaction stopping {};
    stopping.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(sig, &stopping, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // stopped here until SIGCONT
    sigaction(sig, &ours, nullptr);
    errno = saved;
}

extern "C" void onContinue(int /*sig*/) {
    const int saved = errno;
    if (ownTerminal()) tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
    errno = saved;
}

// Installs the handler where the signal is not ignored (nohup, a shell's
// background job) or already handled (a sanitizer's crash report).
void catchSignal(int sig, void (*handler)(int)) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
    // Without SA_RESTART, so a blocking read or sleep returns and notices.
    sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    mainThread = pthread_self();
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGALRM;
    haveGraceTimer = timer_create(CLOCK_MONOTONIC, &expiry, &graceTimer) == 0;
    for (int sig : kStopSignals) catchSignal(sig, onStopSignal);
    for (int sig : kEndingSignals) catchSignal(sig, onEndingSignal);
    catchSignal(SIGTSTP, onStop);
    catchSignal(SIGCONT, onContinue);
    std::signal(SIGPIPE, SIG_IGN);
}

int stopSignal() { return requested; }

void setExtraGrace(long nanos) { extraGrace.store(nanos); }

GraceHeld::GraceHeld() : held_(requested != 0 && haveGraceTimer) {
    if (held_) armGrace(0);  // a zero expiry disarms
}

GraceHeld::~GraceHeld() {
    if (held_) armGrace(kGraceNanos);
}

void endBySignal() {
    std::fflush(nullptr);
    dieBy(requested ? static_cast<int>(requested) : SIGTERM);
}

void restoreTerminal() {
    if (!terminalChanged) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalChanged = 0;
}

RawTerminal::RawTerminal() {
    if (terminalChanged || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    rawTerminal = savedTerminal;
    rawTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    rawTerminal.c_iflag &= ~static_cast<tcflag_t>(ICRNL);  // Enter gives 13, as on the PC
    rawTerminal.c_cc[VMIN] = 1;
    rawTerminal.c_cc[VTIME] = 0;
    // Marked before the change: a signal in between restores what is saved.
    terminalChanged = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal) != 0) terminalChanged = 0;
}

int lastWords() { return lastWordsFd.load(); }

void setLastWords(int fd) { lastWordsFd.store(fd); }

bool RawTerminal::active() const { return terminalChanged != 0; }

}  // namespace korvel
