// The load run's options, described once.
#pragma once
