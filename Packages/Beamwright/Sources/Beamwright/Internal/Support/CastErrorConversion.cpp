/*
 * Rethrows the failure to sort it: a CastError comes back as is, other exceptions' text goes to
 * wrap, anything else is wrapped as "unknown error".
 */
#include "Beamwright/Internal/Support/CastErrorConversion.hpp"

namespace beamwright {

CastError asCastError(std::exception_ptr failure, CastError (*wrap)(std::string)) {
  try {
    std::rethrow_exception(failure);
  } catch (const CastError& error) {
    return error;
  } catch (const std::exception& error) {
    return wrap(error.what());
  } catch (...) {
    return wrap("unknown error");
  }
}

}  // namespace beamwright
