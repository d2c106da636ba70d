/*
 * Runs each job on a thread of its own and hands back how it ended through the event queue of the
 * thread the worker belongs to. Attempt turns the job's exceptions into a RunEnd. A queued lambda
 * then joins the thread, clears running_ and emits finished. Stop, which the destructor calls,
 * joins first, so that lambda finds no thread and delivers nothing.
 */
#include "Worker.h"

#include "Rozurad2/Cancel.h"

#include <QMetaObject>

#include <exception>
#include <new>
#include <utility>

RunEnd Attempt(const std::function<Unit1::Outcome()>& job) {
    RunEnd end;
    try {
        end.outcome = job();
    } catch (const Rozurad2::Cancelled&) {
        end.outcome = Unit1::Outcome::Cancelled;
    } catch (const std::bad_alloc&) {
        end.error = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        end.error = QString::fromStdString(e.what());
    }
    return end;
}

Worker::Worker(QObject* parent) : QObject(parent) {}

Worker::~Worker() {
    Stop();
}

void Worker::Stop() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

bool Worker::Start(std::function<Unit1::Outcome()> job) {
    if (running_) return false;
    running_ = true;
    // Cleared before the thread starts, so a flag left set by an earlier Cancel or Stop cannot end
    // this run at its first poll.
    cancel_ = false;
    thread_ = std::thread([this, job = std::move(job)] {
        RunEnd end;
        {
            const Rozurad2::CancelScope scope(&cancel_);
            end = Attempt(job);
        }
        // Delivered through this object's event queue; dropped if it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, end] {
                if (!thread_.joinable()) return; // stopped meanwhile
                thread_.join();
                running_ = false;
                emit finished(end);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void Worker::Cancel() {
    if (running_) cancel_ = true;
}
