/*
 * Completes openNewUserPage at once with no username, pushing no page.
 */
#include "pages/new_user_page_seam.h"

QCoro::Task<std::optional<QString>> openNewUserPage() { co_return std::nullopt; }
