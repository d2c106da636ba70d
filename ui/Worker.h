// The window's worker thread: the calculator's work runs there, one run at a time, so that the
// window keeps painting and answering meanwhile. While a run goes on, its thread owns the
// Calculator; the window touches it again only after `finished`.
//
// The thread installs a cancel flag of its own that Cancel() sets; the library's long loops
// poll it and a cancelled command ends with " Cancelled!". The floating-point status flags are
// per thread: Calculator::Run clears and tests them on the thread that computes, this one.
#pragma once

#include "Unit1/Calculator.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// How a run ended: its outcome, or the message of the error box that stopped it.
struct RunEnd {
    Unit1::Outcome outcome = Unit1::Outcome::Printed;
    QString error;
};

// Runs job and answers how it ended. An error that abandons the action comes back as its
// message; an exhausted memory, wherever in the job it happens, as "Out of memory"; a
// cancellation that escapes the job as the outcome Cancelled.
RunEnd Attempt(const std::function<Unit1::Outcome()>& job);

class Worker : public QObject {
    Q_OBJECT

  public:
    explicit Worker(QObject* parent = nullptr);
    // Cancels a run still going and waits for its end, which is then not delivered.
    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts job on a thread of its own; false (and nothing starts) while a run goes on.
    bool Start(std::function<Unit1::Outcome()> job);
    // Asks the running job to stop at its next poll; nothing when idle.
    void Cancel();
    // Cancels a run still going and waits for its thread; its end is then not delivered.
    void Stop();
    // True from Start until `finished` has been delivered.
    bool Running() const { return running_; }

  signals:
    // On the thread the worker belongs to, after the run's thread has ended.
    void finished(const RunEnd& end);

  private:
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
};
