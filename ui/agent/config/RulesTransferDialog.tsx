// "Export rules" shows this account's rules as a text to copy; "Import rules" reads a pasted text
// and hands the wizard the rules it does not have yet.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ModalFrame } from '../../shell/ModalFrame';
import { copyText } from '../chat/copyText';
import { buttonStyles } from '../styles';
import type { AgentRule } from './agentConfig';
import {
  exportRules,
  importSummary,
  mergeRules,
  parseImportedRules,
  ruleCountText,
  type RulesImportResult,
} from './rulesTransfer';

export type RulesTransferMode = 'export' | 'import';

export interface RulesTransferDialogProps {
  mode: RulesTransferMode;
  rules: readonly AgentRule[];
  onClose: () => void;
  onImport: (newRules: AgentRule[]) => void;
}

const copiedFor = 1400;

type ImportReading =
  | { kind: 'blank' }
  | { kind: 'failed'; message: string }
  | { kind: 'read'; result: RulesImportResult };

function readImport(text: string, rules: readonly AgentRule[]): ImportReading {
  if (text === '') return { kind: 'blank' };
  try {
    return { kind: 'read', result: mergeRules(rules, parseImportedRules(text)) };
  } catch (reason) {
    const message = reason instanceof Error ? reason.message : '';
    return { kind: 'failed', message: message || 'Could not read those rules.' };
  }
}

function ExportBody({ rules, onClose }: { rules: readonly AgentRule[]; onClose: () => void }) {
  const [shown] = useState(() => exportRules(rules, new Date()));
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  // Made anew at each copy, so the text carries the moment it was taken.
  const copy = async () => {
    if (!(await copyText(exportRules(rules, new Date())))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), copiedFor);
  };

  return (
    <>
      <h2 className="dialog-title">Export rules</h2>
      <p className="dialog-text">Copy these rules, then import them from another account.</p>
      <textarea
        aria-label="Exported rules"
        className="transfer-text"
        readOnly
        rows={10}
        value={shown}
      />
      <div className="transfer-buttons">
        <span className="transfer-status">{ruleCountText(rules.length)}</span>
        <button type="button" style={buttonStyles.secondary} onClick={onClose}>
          Cancel
        </button>
        <button type="button" data-autofocus style={buttonStyles.primary} onClick={copy}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
    </>
  );
}

function ImportBody({
  rules,
  onClose,
  onImport,
}: {
  rules: readonly AgentRule[];
  onClose: () => void;
  onImport: (newRules: AgentRule[]) => void;
}) {
  const [text, setText] = useState('');
  const reading = useMemo(() => readImport(text, rules), [text, rules]);
  const newRules = reading.kind === 'read' ? reading.result.newRules : [];

  return (
    <>
      <h2 className="dialog-title">Import rules</h2>
      <p className="dialog-text">
        Paste exported rules from another account. Imported rules are copied into this account only.
      </p>
      <textarea
        aria-label="Rules to import"
        className="transfer-text"
        data-autofocus
        rows={10}
        placeholder="Paste exported rules..."
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      <div className="transfer-buttons">
        {reading.kind === 'failed' ? (
          <span role="alert" className="transfer-status" data-tone="danger">
            {reading.message}
          </span>
        ) : (
          <span className="transfer-status">
            {reading.kind === 'read' ? importSummary(reading.result) : ruleCountText(rules.length)}
          </span>
        )}
        <button type="button" style={buttonStyles.secondary} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          style={buttonStyles.primary}
          disabled={newRules.length === 0}
          onClick={() => {
            onImport(newRules);
            onClose();
          }}
        >
          Import
        </button>
      </div>
    </>
  );
}

export function RulesTransferDialog({ mode, rules, onClose, onImport }: RulesTransferDialogProps) {
  return (
    <ModalFrame
      label={mode === 'export' ? 'Export rules' : 'Import rules'}
      zIndex={120}
      veil="rgba(0, 0, 0, 0.28)"
      panelStyle={{ width: 'min(560px, calc(100vw - 32px))', padding: 20 }}
      onCancel={onClose}
    >
      {mode === 'export' ? (
        <ExportBody rules={rules} onClose={onClose} />
      ) : (
        <ImportBody rules={rules} onClose={onClose} onImport={onImport} />
      )}
    </ModalFrame>
  );
}
