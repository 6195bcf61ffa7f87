#include "engine/batchdriver.h"

#include "app/settings.h"
#include "media/enginechannel.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

namespace trellum {

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool knownFormat(const std::string& format)
{
    return format == "3gp" || format == "3g2" || format == "mp4" || format == "mp3";
}

// How long Stop keeps telling an engine to stop before it ends the process.
constexpr auto kStopLimit = std::chrono::seconds(5);

} // namespace

bool convertsInPieces(const ConversionJob& job)
{
    return lowerCase(job.outputFormat) != "mp3" && lowerCase(job.split) != "not split";
}

std::string firstOutputPath(const ConversionJob& job)
{
    PieceRequest first;
    if (convertsInPieces(job))
        first.kind = PieceRequest::First;
    return pieceOutputPath(job, first);
}

BatchDriver::BatchDriver(JobList& jobs, EngineLocation engine, const SettingsStore& settings,
                         ConversionView& view, std::function<void()> shutDown)
    : m_jobs(jobs), m_engine(std::move(engine)), m_settings(settings), m_view(view),
      m_shutDown(std::move(shutDown)), m_channel(std::make_unique<EngineChannel>())
{}

BatchDriver::~BatchDriver()
{
    if (m_worker.joinable()) {
        m_workerIdle = 1;
        stopConversion();
        m_worker.join();
    }
}

int BatchDriver::engineState() const
{
    if (!isEngineRunning(m_engine))
        return 0;
    return m_workerIdle.load() == 0 ? 1 : 2;
}

void BatchDriver::convert(const std::function<void()>& stopPlay)
{
    if (engineState() == 2 && stopPlay)
        stopPlay();
    if (m_workerRunning.load()) {
        m_view.message(kStopConvertingOrPlaying);
        return;
    }
    if (m_worker.joinable())
        m_worker.join();
    m_workerRunning = true;
    m_workerIdle = 0;
    m_worker = std::thread([this] {
        m_lastReport = runConversion();
        m_workerIdle = 1;
        m_workerRunning = false;
    });
}

RunReport BatchDriver::waitForWorker()
{
    if (m_worker.joinable())
        m_worker.join();
    return m_lastReport;
}

RunReport BatchDriver::runConversion()
{
    RunReport report;
    m_workerIdle = 0;
    if (isEngineRunning(m_engine)) {
        m_view.message(kStopConvertingOrPlaying);
        report.refused = true;
        return report;
    }
    m_channel->prepare(m_engine.applicationFolder);
    m_channel->writeCommand(EngineRun);
    m_view.startProgressTimer();

    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        const ConversionJob& job = *m_jobs[i];
        const int number = static_cast<int>(i) + 1;
        if (!knownFormat(job.outputFormat)) {
            report.unknownFormats.push_back(number);
            continue;
        }
        if (platform::fileExists(job.outputPath)) {
            const int policy = m_settings.values().overWriteType;
            if (policy == 2 &&
                !m_view.confirm("File \"" + job.outputPath + "\" already exists.Overwrite?",
                                "Warning"))
                continue;
            if (policy == 3)
                continue;
        }
        m_view.markRow(static_cast<int>(i));
        m_currentJobNumber = number;
        if (m_workerIdle.load() != 0) {
            report.stopped = true;
            break;
        }

        if (!convertsInPieces(job))
            runPiece(job, PieceRequest{});
        else if (job.clipEnabled == 0)
            splitWholeSource(job);
        else
            splitClipRange(job);
        if (!platform::fileExists(firstOutputPath(job)))
            report.missingOutputs.emplace_back(number, firstOutputPath(job));
    }
    if (m_workerIdle.load() != 0)
        report.stopped = true;

    m_view.stopProgressTimer();
    m_currentJobNumber = 0;
    m_view.setListProgress(100);
    m_view.setFileProgress(100);
    if (m_view.shutDownWhenFinished() && m_shutDown)
        m_shutDown();
    else
        m_view.message(closingMessage(report));
    m_view.conversionFinished();
    return report;
}

void BatchDriver::runPiece(const ConversionJob& job, const PieceRequest& piece)
{
    const std::string line =
        buildEncoderCommandLine(job, piece, m_engine.enginePath, m_engine.applicationFolder);
    // The output folder may not be there yet (the Videos folder of a new account): make it.
    // When it cannot be made, the engine says why the file cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(pieceOutputPath(job, piece)).parent_path(), ignored);
    // A probe of the first piece leaves the stop command behind: every run starts on "run".
    m_channel->prepare(m_engine.applicationFolder);
    m_channel->writeCommand(EngineRun);
    runEngine(m_engine, line, true);
}

double BatchDriver::measureFirstPiece(const ConversionJob& job)
{
    PieceRequest first;
    first.kind = PieceRequest::First;
    if (!probeSource(*m_channel, m_engine, pieceOutputPath(job, first), false, m_view))
        return 0.0;
    return m_channel->duration();
}

void BatchDriver::splitWholeSource(const ConversionJob& job)
{
    PieceRequest first;
    first.kind = PieceRequest::First;
    runPiece(job, first);
    const double d = measureFirstPiece(job);
    if (!(d > 0.0))
        return;
    const double pieces = std::floor(job.duration / d) + 1.0;
    for (int k = 2; k <= pieces; ++k) {
        if (m_workerIdle.load() != 0)
            return;
        const double start = (k - 1) * d + job.clipStart;
        // A source that is an exact multiple of the piece would end on an empty piece.
        if (start >= job.duration)
            return;
        runPiece(job, PieceRequest{PieceRequest::Middle, k, start});
    }
}

void BatchDriver::splitClipRange(const ConversionJob& job)
{
    PieceRequest first;
    first.kind = PieceRequest::First;
    runPiece(job, first);
    const double d = measureFirstPiece(job);
    if (!(d > 0.0))
        return;
    const double range = job.clipEnd - job.clipStart;
    if (d > range)
        return;
    const double n = std::floor(range / d);
    int l = 1;
    if (n >= 2) {
        do {
            if (m_workerIdle.load() != 0)
                return;
            runPiece(job, PieceRequest{PieceRequest::Middle, l + 1, l * d + job.clipStart});
            ++l;
        } while (l < n);
    }
    // After Stop the final piece is not started either.
    if (m_workerIdle.load() != 0)
        return;
    const double start = l * d + job.clipStart;
    if (start >= job.clipEnd)
        return;
    runPiece(job, PieceRequest{PieceRequest::Final, l + 1, start});
}

std::optional<ProgressPercents> progressPercents(const JobList& jobs, int currentJobNumber,
                                                 double position)
{
    const int count = static_cast<int>(jobs.size());
    if (currentJobNumber < 1 || currentJobNumber > count)
        return std::nullopt;
    const ConversionJob& job = *jobs[currentJobNumber - 1];
    double total = job.clipEnabled != 0 ? job.clipEnd - job.clipStart : job.duration;
    if (position > total)
        total = job.duration;
    if (position <= 0.0 || position > total)
        return std::nullopt;
    ProgressPercents percents;
    percents.file = static_cast<int>(100.0 / total * position);
    percents.list = (currentJobNumber * 100 - 100) / count + percents.file / count;
    return percents;
}

void BatchDriver::onProgressTimer()
{
    if (m_jobs.empty()) {
        m_view.stopProgressTimer();
        return;
    }
    const auto percents =
        progressPercents(m_jobs, m_currentJobNumber.load(),
                         readProgressFile(m_engine.applicationFolder + "vprog.dat"));
    if (!percents)
        return;
    if (percents->list != 0)
        m_view.setListProgress(percents->list);
    if (percents->file != 0)
        m_view.setFileProgress(percents->file);
}

void BatchDriver::stopConversion()
{
    if (engineState() != 1)
        return;
    m_workerIdle = 1;
    EngineChannel channel;
    channel.prepare(m_engine.applicationFolder);
    stopEngine(channel, m_engine, kStopLimit);
}

std::string BatchDriver::closingMessage(const RunReport& report) const
{
    std::string text = "Complete!";
    if (report.missingOutputs.empty() && report.unknownFormats.empty())
        return text;
    text += "\n\nThese jobs produced no output:";
    for (const auto& [number, path] : report.missingOutputs)
        text += "\n  job " + std::to_string(number) + ": " + path;
    for (int number : report.unknownFormats)
        text += "\n  job " + std::to_string(number) + ": unknown output format \"" +
                m_jobs[number - 1]->outputFormat + "\"";
    return text;
}

} // namespace trellum
