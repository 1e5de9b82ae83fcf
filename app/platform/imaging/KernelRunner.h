#pragma once

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"

#include <opencv2/core/saturate.hpp>

#include <atomic>
#include <functional>

namespace corvinelle::imaging {

// The one way a computed value becomes an 8-bit channel: rounded to nearest, held in 0...255,
// and never undefined for NaN or infinities (on x86-64 both store 0).
inline uchar toByte(double v) { return cv::saturate_cast<uchar>(v); }

// Runs per-pixel functions of the pixel centre (y-up, lower-left origin) over a grid, with
// blocks of rows on TBB's worker pool. The function is called from several threads at
// once: it must only read shared state.
class KernelRunner {
public:
    // Code built for AVX elsewhere in the process (Qt's, the thread pool's) can leave the upper
    // halves of the vector registers dirty; SSE-encoded kernels (ours, and OpenCV's baseline
    // paths) then pay a state transition on every instruction, about five times slower here.
    // This clears them (the lower 128 bits are kept); forRows does it before every block, and
    // callers of OpenCV kernels before the call.
    static void clearUpperVectorHalves();
    // Whether the processor has AVX2, for kernels with a wider form (checked once).
    static bool hasAvx2();

    // body(firstRow, endRow) for consecutive blocks covering rows 0 ... rows - 1, in parallel
    // (on this thread alone while an OnThisThreadOnly lives).
    // Returns once every block is done; an exception from a block is rethrown here.
    static void forRows(int rows, const std::function<void(int, int)>& body);
    // fn(i) for i in 0 ... count - 1, each index a task of its own (on this thread alone while an
    // OnThisThreadOnly lives): for a few dozen pieces of work, each large enough to outweigh its
    // scheduling. Returns once all are done; an exception from one is rethrown here.
    static void forEach(int count, const std::function<void(int)>& fn);

    // Makes the pool start all its workers now, from the calling thread. A thread takes the
    // priority of the thread that starts it, and the pool starts its workers as work first needs
    // them: started by a lowered background job, they would help every later frame at the
    // lowered priority. Call it on a thread of normal priority before background jobs run;
    // once per process.
    static void startWorkers();

    // While one lives, forRows and forEach on this thread, and OpenCV's loops started here, run
    // every block on this thread itself. For threads that are already one of as many as there
    // are cores (the export's frame workers): handing blocks to the pool there only adds
    // hand-offs and spinning workers beside the encoder.
    class OnThisThreadOnly {
    public:
        OnThisThreadOnly();
        ~OnThisThreadOnly();
        OnThisThreadOnly(const OnThisThreadOnly&) = delete;
        OnThisThreadOnly& operator=(const OnThisThreadOnly&) = delete;

    private:
        bool before_;
    };

    // While one lives, forRows and forEach on this thread, and OpenCV's loops started here, use
    // the pool again inside an OnThisThreadOnly whenever `waiters` is above 0 as the loop starts:
    // for work that other threads wait for (an image all the frames in flight need), whose
    // waiting threads leave cores idle that would otherwise take turns with the encoder.
    class OnPoolWhileAwaited {
    public:
        explicit OnPoolWhileAwaited(const std::atomic<int>& waiters);
        ~OnPoolWhileAwaited();
        OnPoolWhileAwaited(const OnPoolWhileAwaited&) = delete;
        OnPoolWhileAwaited& operator=(const OnPoolWhileAwaited&) = delete;

    private:
        const std::atomic<int>* before_;
    };

    // While one lives, forRows and forEach on this thread, and OpenCV's loops started here, run
    // on a second set of workers instead of TBB's (OnThisThreadOnly still wins). For lowered
    // background work: TBB's workers keep the frames' priority, so a background job's blocks
    // there would take the cores from the main thread as if they were a frame's. The workers
    // are started by the first such run, with that thread's priority; make it on a lowered
    // thread.
    class OnLoweredWorkers {
    public:
        OnLoweredWorkers();
        ~OnLoweredWorkers();
        OnLoweredWorkers(const OnLoweredWorkers&) = delete;
        OnLoweredWorkers& operator=(const OnLoweredWorkers&) = delete;

    private:
        bool before_;
    };

    // An image on `grid` whose pixel with centre p is fn(p): a premultiplied Rgba in 0...1.
    // Throws std::bad_alloc when the raster cannot be allocated.
    template <class Fn>
    static Image image(PixelRect grid, RectD extent, const Fn& fn) {
        Image out = Image::transparent(grid, extent);
        if (out.isEmpty()) return out;
        uchar* base = out.bits();
        const qsizetype stride = out.bytesPerLine();
        forRows(grid.height, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                uchar* px = base + r * stride;
                const double y = grid.y + grid.height - r - 0.5;
                for (int c = 0; c < grid.width; ++c, px += 4) {
                    const Rgba v = fn(PointD{grid.x + c + 0.5, y});
                    px[0] = toByte(v.b * 255.0);
                    px[1] = toByte(v.g * 255.0);
                    px[2] = toByte(v.r * 255.0);
                    px[3] = toByte(v.a * 255.0);
                }
            }
        });
        return out;
    }

    // A mask on `grid` whose value at centre p is fn(p).
    template <class Fn>
    static Mask mask(PixelRect grid, RectD extent, const Fn& fn) {
        Mask out = Mask::zeros(grid, extent);
        if (out.isEmpty()) return out;
        forRows(grid.height, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                float* px = out.row(r);
                const double y = grid.y + grid.height - r - 0.5;
                for (int c = 0; c < grid.width; ++c) px[c] = float(fn(PointD{grid.x + c + 0.5, y}));
            }
        });
        return out;
    }

private:
    // block(b) for b in 0 ... blocks - 1 on the pool, the first exception rethrown here.
    static void runGuarded(int blocks, const std::function<void(int)>& block);
};

}  // namespace corvinelle::imaging
