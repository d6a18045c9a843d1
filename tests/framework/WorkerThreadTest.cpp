#include "framework/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "base/UniqueHandle.h"

namespace {

constexpr DWORD kExitCode = 0x5EED;
constexpr auto kPatience = std::chrono::seconds(10);

// A worker whose body the test supplies; it opens the worker side of the channel to it.
class ScriptedWorker : public WorkerThread {
 public:
  explicit ScriptedWorker(std::function<DWORD(ScriptedWorker&)> body) : body(std::move(body)) {}
  // Joined here, while the body still exists; every test makes the body return first.
  ~ScriptedWorker() override { JoinThread(); }

  DWORD WorkerMain() override {
    entries.fetch_add(1);
    return body(*this);
  }

  using WorkerThread::PollCommand;
  using WorkerThread::ReplyCommand;
  using WorkerThread::WaitCommand;

  // Written by the worker, read by the test after it joined the thread.
  std::atomic<int> entries{0};

 private:
  std::function<DWORD(ScriptedWorker&)> body;
};

// A distinct success code for every command, so a reply cannot pass for another's.
HRESULT AnswerFor(int32_t command) { return static_cast<HRESULT>(0x20000000 | command); }

DWORD AnswerUntilExit(ScriptedWorker& worker) {
  for (;;) {
    const int32_t command = worker.WaitCommand();
    worker.ReplyCommand(AnswerFor(command));
    if (command == WorkerCommand::Exit) return kExitCode;
  }
}

TEST(WorkerThreadLifecycle, ChannelWorksOnlyWhileAThreadIsRecorded) {
  ScriptedWorker worker(AnswerUntilExit);
  EXPECT_FALSE(worker.HasThread());
  EXPECT_EQ(E_FAIL, worker.SendCommand(WorkerCommand::Init));

  ASSERT_TRUE(worker.StartThread());
  EXPECT_FALSE(worker.StartThread());
  EXPECT_TRUE(worker.HasThread());
  EXPECT_EQ(AnswerFor(WorkerCommand::Init), worker.SendCommand(WorkerCommand::Init));
  EXPECT_EQ(AnswerFor(-7), worker.SendCommand(-7));
  EXPECT_EQ(AnswerFor(WorkerCommand::Exit), worker.SendCommand(WorkerCommand::Exit));
  worker.JoinThread();
  EXPECT_FALSE(worker.HasThread());
  worker.JoinThread();
  EXPECT_EQ(1, worker.entries.load());
  EXPECT_EQ(E_FAIL, worker.SendCommand(WorkerCommand::Pause));

  // A joined worker can be started again, as a stream is when its filter runs again.
  ASSERT_TRUE(worker.StartThread());
  EXPECT_EQ(AnswerFor(WorkerCommand::Exit), worker.SendCommand(WorkerCommand::Exit));
  worker.JoinThread();
  EXPECT_EQ(2, worker.entries.load());
}

TEST(WorkerThreadChannel, CommandStaysPendingUntilAnswered) {
  constexpr int32_t kUntouched = 99;
  struct Seen {
    int32_t waited[2] = {0, 0};
    bool polled[3] = {false, false, false};
    int32_t polledValue[2] = {0, 0};
    bool polledAfterReply = true;
    int32_t afterReplyValue = kUntouched;
  } seen;
  std::promise<void> pollsDone;
  ScriptedWorker worker([&](ScriptedWorker& self) -> DWORD {
    seen.waited[0] = self.WaitCommand();
    seen.waited[1] = self.WaitCommand();
    seen.polled[0] = self.PollCommand(&seen.polledValue[0]);
    seen.polled[1] = self.PollCommand(&seen.polledValue[1]);
    seen.polled[2] = self.PollCommand(nullptr);
    self.ReplyCommand(S_FALSE);
    seen.polledAfterReply = self.PollCommand(&seen.afterReplyValue);
    pollsDone.set_value();
    return AnswerUntilExit(self);
  });
  std::future<void> polls = pollsDone.get_future();
  ASSERT_TRUE(worker.StartThread());
  EXPECT_EQ(S_FALSE, worker.SendCommand(42));
  // The next command waits until the worker has looked at the idle channel.
  ASSERT_EQ(std::future_status::ready, polls.wait_for(kPatience));
  worker.SendCommand(WorkerCommand::Exit);
  worker.JoinThread();

  EXPECT_EQ(42, seen.waited[0]);
  EXPECT_EQ(42, seen.waited[1]);
  EXPECT_TRUE(seen.polled[0]);
  EXPECT_TRUE(seen.polled[1]);
  EXPECT_TRUE(seen.polled[2]);
  EXPECT_EQ(42, seen.polledValue[0]);
  EXPECT_EQ(42, seen.polledValue[1]);
  EXPECT_FALSE(seen.polledAfterReply);
  EXPECT_EQ(kUntouched, seen.afterReplyValue);
}

// Records, on the thread it is registered for, the CoUninitialize calls made there.
class UninitializeWatch : public IInitializeSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IInitializeSpy)) {
      *object = static_cast<IInitializeSpy*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the test, which outlives the thread; COM's references are only counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&references); }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override {
    uninitializedAfterMain = mainReturned.load();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD remaining) override {
    apartmentUsesLeft = static_cast<LONG>(remaining);
    return S_OK;
  }

  LONG references = 0;
  std::atomic<bool> mainReturned{false};  // set by the worker body just before it returns
  bool uninitializedAfterMain = false;    // read by the test after the join
  LONG apartmentUsesLeft = -1;
};

TEST(WorkerThreadApartment, WorkerLivesInTheMultithreadedApartmentAndLeavesItAfterMain) {
  UninitializeWatch watch;
  HRESULT apartmentQuery = E_FAIL;
  APTTYPE apartment = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  HRESULT watchRegistered = E_FAIL;
  HANDLE ownHandle = nullptr;
  ScriptedWorker worker([&](ScriptedWorker& self) -> DWORD {
    apartmentQuery = CoGetApartmentType(&apartment, &qualifier);
    ULARGE_INTEGER cookie;
    watchRegistered = CoRegisterInitializeSpy(&watch, &cookie);
    // A handle of the test's own, to read the exit code after JoinThread closed the worker's.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &ownHandle,
                    SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0);
    const DWORD code = AnswerUntilExit(self);
    watch.mainReturned.store(true);
    return code;
  });
  ASSERT_TRUE(worker.StartThread());
  worker.SendCommand(WorkerCommand::Exit);
  worker.JoinThread();

  EXPECT_EQ(S_OK, apartmentQuery);
  EXPECT_EQ(APTTYPE_MTA, apartment);
  EXPECT_EQ(APTTYPEQUALIFIER_NONE, qualifier);  // joined explicitly, not borrowed
  ASSERT_EQ(S_OK, watchRegistered);
  EXPECT_TRUE(watch.uninitializedAfterMain);
  EXPECT_EQ(0, watch.apartmentUsesLeft);

  const UniqueHandle own(ownHandle);
  ASSERT_TRUE(own.IsValid());
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(own.Get(), &exitCode));
  EXPECT_EQ(kExitCode, exitCode);
}

TEST(WorkerThreadApartment, JoinComApartmentEntersTheMultithreadedApartment) {
  struct Case {
    const char* name;
    bool singleThreadedFirst;
    HRESULT expected;
  };
  const Case cases[] = {
      {"fresh thread", false, S_OK},
      {"thread already single-threaded", true, RPC_E_CHANGED_MODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT first = E_UNEXPECTED;
    HRESULT second = E_UNEXPECTED;
    APTTYPE apartment = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier;
    std::thread([&] {
      if (c.singleThreadedFirst) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      first = WorkerThread::JoinComApartment();
      second = WorkerThread::JoinComApartment();
      CoGetApartmentType(&apartment, &qualifier);
      if (SUCCEEDED(second)) CoUninitialize();
      if (SUCCEEDED(first)) CoUninitialize();
      if (c.singleThreadedFirst) CoUninitialize();
    }).join();
    EXPECT_EQ(c.expected, first);
    EXPECT_EQ(c.singleThreadedFirst ? RPC_E_CHANGED_MODE : S_FALSE, second);
    // The first single-threaded apartment of a process reports itself as the main one.
    EXPECT_EQ(!c.singleThreadedFirst, apartment == APTTYPE_MTA);
  }
}

TEST(WorkerThreadChannel, ManySendersEachGetTheirOwnAnswer) {
  constexpr int kSenders = 6;
  constexpr int kCommandsEach = 300;
  int received = 0;  // the worker's alone until the join
  ScriptedWorker worker([&](ScriptedWorker& self) -> DWORD {
    for (;;) {
      const int32_t command = self.WaitCommand();
      ++received;
      self.ReplyCommand(AnswerFor(command));
      if (command == WorkerCommand::Exit) return kExitCode;
    }
  });
  ASSERT_TRUE(worker.StartThread());

  std::vector<int> wrongAnswers(kSenders, 0);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kCommandsEach; ++i) {
        const int32_t command = 1000 + s * kCommandsEach + i;
        if (worker.SendCommand(command) != AnswerFor(command)) ++wrongAnswers[s];
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(AnswerFor(WorkerCommand::Exit), worker.SendCommand(WorkerCommand::Exit));
  worker.JoinThread();
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(0, wrongAnswers[s]) << "sender " << s;
  EXPECT_EQ(kSenders * kCommandsEach + 1, received);
}

}  // namespace
