// Filling the real memo widget with the category listing, against the floor: one
// QPlainTextEdit::setPlainText of the same text.
#include "listing/commands.h"
#include "platform/gui/qt/controls.h"
#include "platform/sensors/testing/test_backend.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace System::Sensors;
using namespace System::Sensors::Testing;

namespace {

std::shared_ptr<TTestBackendState> installSensors(std::int64_t count)
{
    auto backend = InstallTestBackend();
    for (std::int64_t i = 0; i < count; ++i) {
        const auto category = static_cast<TSensorCategory>(i % 10 == 0 ? 0 : 1 + i % 8);
        backend->Sensors.push_back(MakeSensor(category, 0));
    }
    sensorscope::ActivateSensorManager();
    return backend;
}

void BM_MemoFill(benchmark::State& state)
{
    auto backend = installSensors(state.range(0));
    sensorscope::gui::TMemo memo(nullptr);
    for (auto _ : state) {
        sensorscope::gui::TMemoLines lines(memo);
        sensorscope::ListSensorCategories(lines);
    }
    UninstallTestBackend();
}
BENCHMARK(BM_MemoFill)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SetPlainTextFloor(benchmark::State& state)
{
    auto backend = installSensors(state.range(0));
    sensorscope::TStringLines lines;
    sensorscope::ListSensorCategories(lines);
    std::string text = lines.Text();
    text.pop_back();
    const QString qtext = QString::fromStdString(text);
    sensorscope::gui::TMemo memo(nullptr);
    for (auto _ : state)
        memo.setPlainText(qtext);
    UninstallTestBackend();
}
BENCHMARK(BM_SetPlainTextFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
