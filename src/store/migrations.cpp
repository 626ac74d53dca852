/*
 * Holds the agent store's schema as constant SQL texts and hands them out as one ordered list.
 * apply_migrations walks that list and runs the steps a database file does not have yet, so a new
 * file takes them all and an older one just the rest. Editing the text of a step does not bring a
 * file that has already taken it up to date; a schema change belongs in a new entry at the end. In
 * the tables, private content sits in nonce and ciphertext pairs, while the columns used by
 * indexes and foreign keys stay plain so that SQLite can compare and sort them.
 */
#include "store/migrations.hpp"

#include <array>

namespace {

// Each text runs once per file (the migrations table guarantees it), so the creates are plain:
// a second run is a fault to report, not to hide with "if not exists".
constexpr Sql agent_core = R"sql(CREATE TABLE `agent_config` (
	`account_key` text PRIMARY KEY NOT NULL,
	`nonce` blob NOT NULL,
	`ciphertext` blob NOT NULL,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL
);
--> statement-breakpoint
CREATE TABLE `chat` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`title_nonce` blob NOT NULL,
	`title_ciphertext` blob NOT NULL,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL,
	`last_message_at` text,
	`archived_at` text
);
--> statement-breakpoint
CREATE INDEX `chat_account_updated_idx` ON `chat` (`account_key`,`updated_at`);--> statement-breakpoint
CREATE INDEX `chat_account_last_message_idx` ON `chat` (`account_key`,`last_message_at`);--> statement-breakpoint
CREATE TABLE `message` (
	`id` text PRIMARY KEY NOT NULL,
	`chat_id` text NOT NULL,
	`role` text NOT NULL,
	`parts_nonce` blob NOT NULL,
	`parts_ciphertext` blob NOT NULL,
	`metadata_nonce` blob,
	`metadata_ciphertext` blob,
	`created_at` text NOT NULL,
	FOREIGN KEY (`chat_id`) REFERENCES `chat`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `message_chat_created_idx` ON `message` (`chat_id`,`created_at`);--> statement-breakpoint
CREATE TABLE `agent_action_item` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`source` text NOT NULL,
	`source_id` text NOT NULL,
	`kind` text NOT NULL,
	`status` text NOT NULL,
	`priority` integer NOT NULL,
	`title_nonce` blob NOT NULL,
	`title_ciphertext` blob NOT NULL,
	`subtitle_nonce` blob,
	`subtitle_ciphertext` blob,
	`metadata_nonce` blob,
	`metadata_ciphertext` blob,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL,
	`resolved_at` text
);
--> statement-breakpoint
CREATE UNIQUE INDEX `agent_action_item_account_source_idx` ON `agent_action_item` (`account_key`,`source`,`source_id`,`kind`);--> statement-breakpoint
CREATE INDEX `agent_action_item_account_status_priority_idx` ON `agent_action_item` (`account_key`,`status`,`priority`,`updated_at`);--> statement-breakpoint
CREATE TABLE `agent_activity` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`chat_id` text,
	`message_id` text,
	`kind` text NOT NULL,
	`status` text NOT NULL,
	`summary_nonce` blob NOT NULL,
	`summary_ciphertext` blob NOT NULL,
	`metadata_nonce` blob,
	`metadata_ciphertext` blob,
	`created_at` text NOT NULL,
	`completed_at` text,
	FOREIGN KEY (`chat_id`) REFERENCES `chat`(`id`) ON UPDATE no action ON DELETE set null,
	FOREIGN KEY (`message_id`) REFERENCES `message`(`id`) ON UPDATE no action ON DELETE set null
);
--> statement-breakpoint
CREATE INDEX `agent_activity_account_created_idx` ON `agent_activity` (`account_key`,`created_at`);--> statement-breakpoint
CREATE INDEX `agent_activity_chat_created_idx` ON `agent_activity` (`chat_id`,`created_at`);)sql";

// Needs `chat` and `message` from agent_core. Deleting a chat keeps its proposals and sets their
// chat_id to NULL; the same delete cascades to the chat's messages, which clears message_id too.
// This works because open_database_file turns foreign keys on for the connection. `rule_id` has no
// foreign key, so it keeps its value when the rule is deleted, and a reader must expect an id that
// finds no row.
constexpr Sql agent_rule = R"sql(CREATE TABLE `agent_rule` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`status` text NOT NULL,
	`text_nonce` blob NOT NULL,
	`text_ciphertext` blob NOT NULL,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL,
	`disabled_at` text
);
--> statement-breakpoint
CREATE INDEX `agent_rule_account_status_updated_idx` ON `agent_rule` (`account_key`,`status`,`updated_at`);--> statement-breakpoint
CREATE TABLE `agent_rule_proposal` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`chat_id` text,
	`message_id` text,
	`operation` text NOT NULL,
	`status` text NOT NULL,
	`rule_id` text,
	`text_nonce` blob,
	`text_ciphertext` blob,
	`reason_nonce` blob,
	`reason_ciphertext` blob,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL,
	`resolved_at` text,
	FOREIGN KEY (`chat_id`) REFERENCES `chat`(`id`) ON UPDATE no action ON DELETE set null,
	FOREIGN KEY (`message_id`) REFERENCES `message`(`id`) ON UPDATE no action ON DELETE set null
);
--> statement-breakpoint
CREATE INDEX `agent_rule_proposal_account_status_updated_idx` ON `agent_rule_proposal` (`account_key`,`status`,`updated_at`);)sql";

// `sender_key` is plain text so that the second index can find a sender's rows by equality, which
// the sealed name and email do not allow. That index is not unique: one account may hold several
// rows for the same sender, also with the same status. The nullable pairs are not tied together by
// the schema, so the writer must set or clear a nonce and its ciphertext together.
constexpr Sql agent_unsubscribe = R"sql(CREATE TABLE `agent_unsubscribe` (
	`id` text PRIMARY KEY NOT NULL,
	`account_key` text NOT NULL,
	`chat_id` text,
	`message_id` text,
	`status` text NOT NULL,
	`sender_key` text NOT NULL,
	`sender_name_nonce` blob,
	`sender_name_ciphertext` blob,
	`sender_email_nonce` blob NOT NULL,
	`sender_email_ciphertext` blob NOT NULL,
	`domain_nonce` blob,
	`domain_ciphertext` blob,
	`unsubscribe_url_nonce` blob NOT NULL,
	`unsubscribe_url_ciphertext` blob NOT NULL,
	`reason_nonce` blob,
	`reason_ciphertext` blob,
	`source_thread_id` text,
	`created_at` text NOT NULL,
	`updated_at` text NOT NULL,
	`resolved_at` text,
	FOREIGN KEY (`chat_id`) REFERENCES `chat`(`id`) ON UPDATE no action ON DELETE set null,
	FOREIGN KEY (`message_id`) REFERENCES `message`(`id`) ON UPDATE no action ON DELETE set null
);
--> statement-breakpoint
CREATE INDEX `agent_unsubscribe_account_status_updated_idx` ON `agent_unsubscribe` (`account_key`,`status`,`updated_at`);--> statement-breakpoint
CREATE INDEX `agent_unsubscribe_account_sender_status_idx` ON `agent_unsubscribe` (`account_key`,`sender_key`,`status`);)sql";

// SQLite accepts a NOT NULL column added to an existing table just when it has a default that is
// not NULL. Rows written before this step therefore read as 'open_url', and so does a later insert
// that leaves the column out.
constexpr Sql agent_unsubscribe_action
    = R"sql(ALTER TABLE `agent_unsubscribe` ADD `action` text DEFAULT 'open_url' NOT NULL;)sql";

// The order here is the order of application: the last step alters a table that the third creates.
// The size is part of the type, and a Migration has no default value, so adding an entry without
// raising the 4, or raising it without an entry, does not compile.
constexpr std::array<Migration, 4> migrations { {
    { "0000_agent_core", agent_core },
    { "0001_agent_rule", agent_rule },
    { "0002_agent_unsubscribe", agent_unsubscribe },
    { "0003_agent_unsubscribe_action", agent_unsubscribe_action },
} };

}

// The span views the constant array above, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const Migration> agent_migrations()
{
    return migrations;
}
