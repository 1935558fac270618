/*
 * Pins the sentences users read for each image model error, how an arbitrary exception becomes one
 * of those errors, and the short memory of the availability check. The cache test injects its own
 * evaluation and clock, so it needs no waiting and can count how often the state is really asked
 * for.
 */
#include "Pluff/Descriptions/DescribeAvailability.h"
#include "Pluff/Descriptions/ImageAIError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pluff;

namespace {

TEST(ImageAIError, EachCaseHasItsSentence) {
    EXPECT_EQ(localizedDescription(ImageAIError::unavailable), "The local image model isn’t available right now.");
    EXPECT_EQ(localizedDescription(ImageAIError::imageUnavailable),
              "Could not prepare this image. Try another image or export format.");
    EXPECT_EQ(localizedDescription(ImageAIError::malformedResponse),
              "The local image model returned an incomplete or unusable description. Try again.");
    EXPECT_EQ(localizedDescription(ImageAIError::rejected),
              "The local image model could not describe this image. Try another image.");
    EXPECT_EQ(localizedDescription(ImageAIError::timedOut),
              "The local image model took too long to describe this image. Try again.");
}

TEST(ImageAIError, OtherFailuresAreShownAsRejectedAndCancellationsAsNothing) {
    // A foreign exception type becomes `rejected` and its own text is dropped, while an
    // ImageAIFailure keeps the case it carries.
    EXPECT_EQ(reportedError(std::make_exception_ptr(std::runtime_error("guardrail violation"))), ImageAIError::rejected);
    EXPECT_EQ(reportedError(std::make_exception_ptr(ImageAIFailure(ImageAIError::timedOut))), ImageAIError::timedOut);
    EXPECT_EQ(reportedError(std::make_exception_ptr(DescriptionCancelled())), std::nullopt);
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(DescriptionCancelled())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(ImageAIFailure(ImageAIError::rejected))));
}

TEST(DescribeAvailability, AnswersAreKeptForOneSecondOfUptime) {
    double uptime = 100;
    int evaluations = 0;
    DescribeAvailabilityStatus state = DescribeAvailabilityStatus::modelNotReady;
    // Both callables capture by reference, so the changes to `state` and `uptime` below reach the
    // cache without rebuilding it.
    DescribeAvailabilityCache cache(
        [&] {
            ++evaluations;
            return state;
        },
        [&] { return uptime; });
    EXPECT_EQ(cache.current(), DescribeAvailabilityStatus::modelNotReady) << "the first question evaluates";
    EXPECT_EQ(evaluations, 1);
    state = DescribeAvailabilityStatus::available;
    uptime += 0.5;
    EXPECT_EQ(cache.current(), DescribeAvailabilityStatus::modelNotReady) << "0.5 s later: the cached answer";
    EXPECT_EQ(evaluations, 1);
    // 0.5 is exact in binary, so the clock reads exactly 101.0 here, one second after the answer
    // at 100. The limit itself already counts as expired.
    uptime += 0.5;
    EXPECT_EQ(cache.current(), DescribeAvailabilityStatus::available) << "1.0 s after the answer";
    EXPECT_EQ(evaluations, 2);
}

TEST(DescribeAvailability, MessageOfAvailableIsEmpty) {
    EXPECT_TRUE(describeAvailabilityMessage(DescribeAvailabilityStatus::available).isEmpty());
    // Unlike `available`, a state that blocks describing must tell the user what to do.
    EXPECT_EQ(describeAvailabilityMessage(DescribeAvailabilityStatus::appleIntelligenceNotEnabled),
              "Set up the local model server in Settings to describe images.");
}

} // namespace
