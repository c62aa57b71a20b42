#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh processor whose remote server is running, for the tests that talk
// to it over loopback sockets.
class ServedProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<VelkMorvikProcessor>();
        ASSERT_TRUE (processor->isServerRunning());
        port = processor->getServerPort();
    }

    std::unique_ptr<VelkMorvikProcessor> processor;
    int port = 0;
};
