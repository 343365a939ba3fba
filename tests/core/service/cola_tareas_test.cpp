/*
 * Checks that ColaTareas runs queued tasks one at a time in queue order, and how it ends. Encolar
 * returns false when the backlog is full or the queue is stopped. EsperarVacia waits until nothing
 * is queued or running. Detener calls the abandon function of each waiting task instead of running
 * it, while a running task may poll Deteniendo to finish early.
 */
#include "core/service/cola_tareas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vivi {
namespace {

using namespace std::chrono_literals;

// Makes a Tarea with a null abandon function, for tasks these tests expect to run rather than
// drop.
ColaTareas::Tarea Ejecutar(std::function<void()> f) { return {std::move(f), nullptr}; }

TEST(ColaTareas, RunsTasksOneAtATimeInTheOrderTheyCameFromManyThreads) {
    ColaTareas cola(1000);
    std::mutex mu;
    std::vector<int> hechas;
    std::atomic<int> en_curso{0};
    std::atomic<bool> solapadas{false};
    auto tarea = [&](int n) {
        return Ejecutar([&, n] {
            // fetch_add returns the count from before this task, so anything but 0 means two tasks
            // overlapped.
            if (en_curso.fetch_add(1) != 0) solapadas = true;
            std::this_thread::sleep_for(100us);
            {
                std::lock_guard lock(mu);
                hechas.push_back(n);
            }
            en_curso.fetch_sub(1);
        });
    };
    // Each thread's own tasks keep their order; all of them run.
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h) {
        hilos.emplace_back([&, h] {
            // Task numbers carry the thread in the hundreds and the order in the units: thread 2's
            // fourth task is 203.
            for (int i = 0; i < 50; ++i) ASSERT_TRUE(cola.Encolar(tarea(h * 100 + i)));
        });
    }
    for (auto& h : hilos) h.join();
    cola.EsperarVacia();
    EXPECT_FALSE(solapadas);
    ASSERT_EQ(hechas.size(), 200u);
    std::vector<int> ultimo(4, -1);
    for (int n : hechas) {
        // Order across threads is free, but within one thread the units must rise from -1, so 203
        // must come after 202.
        EXPECT_GT(n % 100, ultimo[n / 100]) << n;
        ultimo[n / 100] = n % 100;
    }
}

TEST(ColaTareas, WaitingForIdleIncludesTheRunningTask) {
    ColaTareas cola(10);
    std::atomic<bool> hecha{false};
    ASSERT_TRUE(cola.Encolar(Ejecutar([&] {
        std::this_thread::sleep_for(100ms);
        hecha = true;
    })));
    cola.EsperarVacia();
    EXPECT_TRUE(hecha);
    cola.EsperarVacia();  // idle: returns at once
}

TEST(ColaTareas, AFullBacklogDropsAndAStopAbandonsTheQueuedAndEndsTheRunningEarly) {
    auto cola = std::make_unique<ColaTareas>(2);
    std::promise<void> empezada;
    std::atomic<bool> vio_parada{false};
    ASSERT_TRUE(cola->Encolar(Ejecutar([&] {
        empezada.set_value();
        // A task stuck on the network: it watches the stop to end early.
        while (!cola->Deteniendo()) std::this_thread::sleep_for(1ms);
        vio_parada = true;
    })));
    empezada.get_future().wait();
    std::atomic<int> ejecutadas{0}, abandonadas{0};
    auto esperando = [&] {
        return ColaTareas::Tarea{[&] { ++ejecutadas; }, [&] { ++abandonadas; }};
    };
    EXPECT_TRUE(cola->Encolar(esperando()));
    EXPECT_TRUE(cola->Encolar(esperando()));
    // The running task is not in the backlog of 2, so two tasks wait and the third is refused.
    EXPECT_FALSE(cola->Encolar(esperando()));  // the backlog is full

    const auto inicio = std::chrono::steady_clock::now();
    cola->Detener();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    EXPECT_TRUE(vio_parada);
    EXPECT_EQ(ejecutadas, 0);
    // Both waiting tasks were abandoned once each, and neither was run.
    EXPECT_EQ(abandonadas, 2);
    EXPECT_FALSE(cola->Encolar(esperando()));  // stopped
    cola->EsperarVacia();
    cola.reset();  // a second stop, from the destructor, does nothing
    EXPECT_EQ(abandonadas, 2);
}

TEST(ColaTareas, ATaskThatThrowsDoesNotStopTheQueue) {
    ColaTareas cola(10);
    std::atomic<bool> siguiente{false};
    ASSERT_TRUE(cola.Encolar(Ejecutar([] { throw std::runtime_error("roto"); })));
    ASSERT_TRUE(cola.Encolar(Ejecutar([&] { siguiente = true; })));
    cola.EsperarVacia();
    EXPECT_TRUE(siguiente);
}

}  // namespace
}  // namespace vivi
