#pragma once

#include "base/failure.h"
#include "base/json/codec.h"
#include "base/named_enum.h"

namespace vorlen::companion_auth {

// Why connecting this computer for phone sync, or keeping its tokens fresh, failed. It travels as
// its bare word.
NAMED_ENUM(Error, unavailable, cancelled, timed_out, account_mismatch, transport, invalid_response,
           storage, invalid_grant);

constexpr Failure classify(Error error) {
  switch (error) {
    case Error::unavailable: return Failure::defect(ErrorCode::unavailable);
    case Error::cancelled: return Failure::expected(ErrorCode::cancelled);
    case Error::timed_out: return Failure::expected(ErrorCode::timeout);
    case Error::account_mismatch: return Failure::expected(ErrorCode::conflict);
    case Error::transport: return Failure::defect(ErrorCode::network);
    case Error::invalid_response: return Failure::defect(ErrorCode::decode);
    case Error::storage: return Failure::defect(ErrorCode::io);
    case Error::invalid_grant: return Failure::expected(ErrorCode::unavailable);
  }
  return Failure::defect(ErrorCode::internal);
}

}  // namespace vorlen::companion_auth
